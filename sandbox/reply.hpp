#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "faults.hpp"

namespace pairsweep::sandbox {

namespace http = boost::beast::http;

enum class Delivery {
  whole,
  cut_short,  // headers announce the whole body, half of it is sent, then the connection closes
  no_answer,  // the connection closes before anything is sent
};

// A download's body, made piece by piece as it goes out: `pattern` repeated to
// `size` bytes, so that a file of gigabytes holds no more memory than its pattern.
struct StreamedBody {
  std::string pattern;
  std::uint64_t size = 0;
};

// What a handler decides; the connection carries it out, waiting `delay` first
// on a timer so no server thread sleeps.
struct Reply {
  http::response<http::string_body> response;
  std::chrono::milliseconds delay{0};
  Delivery delivery = Delivery::whole;
  std::shared_ptr<const Gate> gate{};  // when set, the answer waits until it opens
  // File content, in place of the response's body: it goes out in pieces and
  // the log records how much of it did, as its reader may stop early. With a
  // gate, the wait comes after `gate_after_bytes` of it instead of before the answer.
  std::optional<StreamedBody> streamed{};
  std::uint64_t gate_after_bytes = 0;
};

Reply body_reply(http::status status, std::string_view content_type, std::string body);
// Graph's error shape: {"error":{"code":...,"message":...}}.
Reply graph_error(http::status status, std::string_view code, std::string_view message);
// 429 or 503 as Graph throttles, with Retry-After unless `retry_after` is empty.
Reply throttled_reply(unsigned status, std::string_view retry_after);

}  // namespace pairsweep::sandbox
