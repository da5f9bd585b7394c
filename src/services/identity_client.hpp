#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/result.hpp"
#include "config/service_settings.hpp"
#include "services/auth_state.hpp"
#include "services/token_response.hpp"

namespace pairsweep {

// The authorize address for a personal account, or a work or school one when
// `account_type` is exactly "business". Its fresh state value and PKCE code
// verifier (RFC 7636) replace the pending ones, so only the address given out
// last can complete a sign-in; the address carries the verifier's S256
// challenge.
std::string get_auth_url(const ServiceSettings& settings, AuthState& auth_state, std::string_view account_type);

// RFC 7636's S256 challenge: the verifier's SHA-256 digest, base64url without padding.
std::string code_challenge(std::string_view verifier);

// Token requests, each over an HTTP client of its own. A failure is one message
// for the page; the client secret and the code verifier are sent only in the
// form body and never reach a message. The exchange sends the pending code
// verifier, if any, and forgets it: an intercepted code is of no use without it.
boost::asio::awaitable<Result<TokenResponse>> exchange_code(const ServiceSettings& settings, AuthState& auth_state,
                                                            std::string code, std::string account_type);
boost::asio::awaitable<Result<TokenResponse>> refresh_token(const ServiceSettings& settings, std::string token,
                                                            std::string account_type);

}  // namespace pairsweep
