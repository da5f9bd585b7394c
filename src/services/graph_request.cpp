#include "services/graph_request.hpp"

#include <cctype>
#include <cstdint>
#include <optional>

#include <boost/url/parse.hpp>

#include "net/form_encoding.hpp"
#include "net/throttle_retry.hpp"

namespace pairsweep {

std::string encode_item_id(std::string_view id) {
  // "." and ".." would be resolved as dot segments and climb out of the item path.
  const bool dot_segment = id == "." || id == "..";
  std::string encoded;
  encoded.reserve(id.size());
  for (const char c : id) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    // Graph's own ids hold "!", which is safe in a path segment.
    if ((unreserved || c == '!') && !(dot_segment && c == '.')) {
      encoded += c;
    } else {
      append_percent_encoded(encoded, static_cast<unsigned char>(c));
    }
  }
  return encoded;
}

namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view address) {
  auto url = boost::urls::parse_absolute_uri(address);
  if (!url || !url->has_authority()) return std::nullopt;
  Origin origin{std::string(url->scheme()), url->encoded_host().decode(), url->port_number()};
  for (char& c : origin.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : origin.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!url->has_port() || url->port().empty()) {
    if (origin.scheme == "https") origin.port = 443;
    else if (origin.scheme == "http") origin.port = 80;
  }
  return origin;
}

}  // namespace

bool is_graph_address(std::string_view address, std::string_view graph_base_url) {
  const auto candidate = origin_of(address);
  return candidate && candidate == origin_of(graph_base_url);
}

boost::asio::awaitable<HttpResult> graph_send(HttpClient& client, HttpRequest request, const CancelFlag* cancel) {
  return send_retrying_when_throttled(client, std::move(request), cancel);
}

Result<std::string> graph_body_or_error(HttpResult answer, GraphReadMessages messages) {
  if (!answer) {
    const HttpFailure& failure = answer.error();
    if (failure.stage != HttpFailureStage::body) return Error{std::string(messages.no_answer) + failure.text};
    if (failure.status == 401) return Error{std::string(unauthorized_message)};
    return Error{std::string(messages.bad_body) + failure.text};
  }
  if (answer->status == 401) return Error{std::string(unauthorized_message)};
  return std::move(answer->body);
}

boost::asio::awaitable<Result<std::string>> graph_get_body(HttpClient& client, std::string url,
                                                           std::string token, GraphReadMessages messages) {
  HttpRequest request;
  request.url = std::move(url);
  request.bearer_token = std::move(token);
  auto sending = graph_send(client, std::move(request));
  HttpResult answer = co_await std::move(sending);
  co_return graph_body_or_error(std::move(answer), messages);
}

}  // namespace pairsweep
