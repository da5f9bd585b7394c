#include "reply.hpp"

#include <boost/beast/http/field.hpp>

#include "json_text.hpp"

namespace pairsweep::sandbox {

Reply body_reply(http::status status, std::string_view content_type, std::string body) {
  Reply reply;
  reply.response.result(status);
  reply.response.set(http::field::content_type, content_type);
  reply.response.body() = std::move(body);
  return reply;
}

Reply graph_error(http::status status, std::string_view code, std::string_view message) {
  std::string body = R"({"error":{"code":)";
  append_json_string(body, code);
  body += R"(,"message":)";
  append_json_string(body, message);
  body += "}}";
  return body_reply(status, "application/json", std::move(body));
}

Reply throttled_reply(unsigned status, std::string_view retry_after) {
  Reply reply = status == 503 ? graph_error(http::status::service_unavailable, "serviceNotAvailable",
                                            "The service is temporarily unavailable.")
                              : graph_error(http::status::too_many_requests, "activityLimitReached",
                                            "The request has been throttled.");
  if (!retry_after.empty()) reply.response.set(http::field::retry_after, retry_after);
  return reply;
}

}  // namespace pairsweep::sandbox
