#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "common/result.hpp"

namespace pairsweep {

// The identity platform's token answer, as far as the page needs it.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;  // seconds
  std::optional<std::string> token_type;

  friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

// Reads the token endpoint's answer; other members are skipped. On failure the
// JSON reader's text, which names the cause and where reading stopped.
Result<TokenResponse, std::string> read_token_response(std::string_view body);

// The four keys in table order, each present; an absent value is null.
boost::json::object write_token_response(const TokenResponse& token);

}  // namespace pairsweep
