#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/result.hpp"

namespace pairsweep {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as "Authorization: Bearer <token>" when not empty; never shown by any diagnostic.
  std::string bearer_token;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;  // empty when the answer names none
  std::string retry_after;   // the Retry-After header's value; empty when absent
  std::string body;
};

// Where a request failed: before any answer arrived, while its body was
// received, or while it waited to be sent again and was cancelled.
enum class HttpFailureStage { no_answer, body, cancelled };

struct HttpFailure {
  HttpFailureStage stage = HttpFailureStage::no_answer;
  long status = 0;  // the answer's status when stage is body
  std::string text;  // the client's own short description
};

using HttpResult = Result<HttpResponse, HttpFailure>;

// The client's text for a body that arrived whole but did not decode as expected.
inline constexpr std::string_view body_decode_error_text = "error decoding response body";

// One client per command run. Requests from any number of coroutines may be in
// flight together; they share the client's connections (HTTP/2 multiplexing
// where the server offers it). No request has a time limit of its own.
class HttpClient {
 public:
  explicit HttpClient(boost::asio::any_io_executor executor);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  boost::asio::awaitable<HttpResult> send(HttpRequest request);

  // Hands back a body that has been read, so that a later answer is received
  // into its memory instead of memory allocated anew. Any thread may call it.
  void reuse_body(std::string body);

 private:
  struct Engine;
  struct StartTransfer;
  std::shared_ptr<Engine> engine_;
};

}  // namespace pairsweep
