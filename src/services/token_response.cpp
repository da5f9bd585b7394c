#include "services/token_response.hpp"

#include "common/strict_json.hpp"

namespace pairsweep {
namespace {

namespace sj = strict_json;

// The reader fills optional members only; presence of the access token is the schema's to enforce.
struct TokenAnswer {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> token_type;
};

constexpr sj::FieldSchema token_fields[] = {
    sj::field<&TokenAnswer::access_token>("access_token", sj::Presence::required),
    sj::field<&TokenAnswer::refresh_token>("refresh_token"),
    sj::field<&TokenAnswer::expires_in>("expires_in"),
    sj::field<&TokenAnswer::token_type>("token_type"),
};
constexpr auto token_schema = sj::record_schema<TokenAnswer>("TokenResponse", token_fields);

template <class T>
boost::json::value or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return boost::json::value(*value);
}

}  // namespace

Result<TokenResponse, std::string> read_token_response(std::string_view body) {
  auto read = sj::read(body, token_schema);
  if (!read) return std::move(read).error();
  TokenAnswer& answer = *read;
  return TokenResponse{std::move(*answer.access_token), std::move(answer.refresh_token), answer.expires_in,
                       std::move(answer.token_type)};
}

boost::json::object write_token_response(const TokenResponse& token) {
  boost::json::object object;
  object.emplace("access_token", token.access_token);
  object.emplace("refresh_token", or_null(token.refresh_token));
  object.emplace("expires_in", or_null(token.expires_in));
  object.emplace("token_type", or_null(token.token_type));
  return object;
}

}  // namespace pairsweep
