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
// `account_type` is exactly "business". Its fresh state value replaces the
// pending one, so only the address given out last can complete a sign-in.
std::string get_auth_url(const ServiceSettings& settings, AuthState& auth_state, std::string_view account_type);

// Token requests, each over an HTTP client of its own. A failure is one message
// for the page; the client secret is sent only in the form body and never
// reaches a message.
boost::asio::awaitable<Result<TokenResponse>> exchange_code(const ServiceSettings& settings, std::string code,
                                                            std::string account_type);
boost::asio::awaitable<Result<TokenResponse>> refresh_token(const ServiceSettings& settings, std::string token,
                                                            std::string account_type);

}  // namespace pairsweep
