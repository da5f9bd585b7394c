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

}  // namespace pairsweep::sandbox
