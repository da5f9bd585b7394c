#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "common/cancel_flag.hpp"
#include "net/http_client.hpp"

namespace pairsweep {

// How a throttled request is sent again.
struct ThrottleRetry {
  unsigned max_retries = 4;
  std::chrono::seconds default_wait{1};   // when Retry-After is absent or unreadable
  std::chrono::seconds longest_wait{60};  // a longer Retry-After is cut to this
};

// 429 Too Many Requests and 503 Service Unavailable: the service asks the client to come back later.
bool is_throttled(long status);

// The wait that a Retry-After value asks for: delta-seconds, or an HTTP date
// (a date already past asks for none). Nullopt when the value is neither.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

// Sends `request`; while the answer is throttled, waits what its Retry-After
// asks (capped) and sends it again, at most `policy.max_retries` times. A
// still-throttled last answer fails as no answer. Setting `cancel` ends a
// wait at once with a failure of stage `cancelled`.
boost::asio::awaitable<HttpResult> send_retrying_when_throttled(HttpClient& client, HttpRequest request,
                                                                const CancelFlag* cancel = nullptr,
                                                                ThrottleRetry policy = {});

}  // namespace pairsweep
