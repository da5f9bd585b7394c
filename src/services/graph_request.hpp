#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/result.hpp"
#include "common/cancel_flag.hpp"
#include "net/http_client.hpp"

namespace pairsweep {

// The texts that start a Graph read's two failure messages.
struct GraphReadMessages {
  std::string_view no_answer;  // e.g. "List files failed: "
  std::string_view bad_body;   // e.g. "Failed to parse items: "
};

inline constexpr std::string_view unauthorized_message = "Unauthorized";

// An item id as one path segment: every byte but RFC 3986's unreserved
// characters and "!" is percent-encoded, so real Graph ids ("ABC123!456")
// stay as they are and any other id still makes a valid address.
std::string encode_item_id(std::string_view id);

// True when `address` has the scheme, host and port of `graph_base_url`.
bool is_graph_address(std::string_view address, std::string_view graph_base_url);

// Sends a Graph request; a throttled answer is waited out and sent again
// (see send_retrying_when_throttled). Setting `cancel` ends such a wait at once.
boost::asio::awaitable<HttpResult> graph_send(HttpClient& client, HttpRequest request,
                                              const CancelFlag* cancel = nullptr);

// The whole body of a read's answer. No answer fails with `no_answer` and the
// client's text; 401 fails with "Unauthorized" and the body is not looked at;
// a body cut short fails with `bad_body`. No other status is examined.
Result<std::string> graph_body_or_error(HttpResult answer, GraphReadMessages messages);

// GET `url` with the bearer token through graph_send, then graph_body_or_error.
boost::asio::awaitable<Result<std::string>> graph_get_body(HttpClient& client, std::string url,
                                                           std::string token, GraphReadMessages messages);

// Turns a body reader's failure into the read's message; the reader's own
// description stays out of it.
template <class Record, class Failure>
Result<Record> graph_record_or_error(Result<Record, Failure> read, GraphReadMessages messages) {
  if (read) return std::move(read).value();
  return Error{std::string(messages.bad_body) + std::string(body_decode_error_text)};
}

}  // namespace pairsweep
