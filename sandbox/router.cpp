#include "router.hpp"

#include <boost/url/parse.hpp>

namespace pairsweep::sandbox {

std::optional<std::string> query_value(const RequestContext& context, std::string_view key) {
  const auto found = context.query.find(key);
  if (found == context.query.end()) return std::nullopt;
  return std::string((*found).value);
}

void Router::add(http::verb method, std::string_view pattern, Access access, Handler handler) {
  Route route{method, {}, access, std::move(handler)};
  pattern.remove_prefix(1);  // the leading '/'
  for (auto slash = pattern.find('/'); ; slash = pattern.find('/')) {
    route.segments.emplace_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) break;
    pattern.remove_prefix(slash + 1);
  }
  routes_.push_back(std::move(route));
}

std::optional<Reply> Router::refuse(const Request& request) const {
  const auto header = request.find(http::field::authorization);
  std::optional<Reply> reply;
  if (header == request.end()) {
    reply = graph_error(http::status::unauthorized, "InvalidAuthenticationToken", "Access token is empty.");
  } else if (header->value() != "Bearer " + token_) {
    reply = graph_error(http::status::unauthorized, "InvalidAuthenticationToken",
                        "Access token validation failure.");
  }
  if (reply) reply->response.set(http::field::www_authenticate, "Bearer");
  return reply;
}

Reply Router::dispatch(const Request& request) const {
  const auto target = boost::urls::parse_origin_form(request.target());
  if (!target) return graph_error(http::status::bad_request, "invalidRequest", "The request target is malformed.");
  const auto segments = target->segments();
  bool path_known = false;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::vector<std::string> captures;
    auto segment = segments.begin();
    bool matches = true;
    for (const auto& expected : route.segments) {
      std::string actual = *segment++;
      if (expected == "{}") {
        captures.push_back(std::move(actual));
      } else if (expected != actual) {
        matches = false;
        break;
      }
    }
    if (!matches) continue;
    path_known = true;
    if (route.method != request.method()) continue;
    if (route.access == Access::bearer) {
      if (auto refusal = refuse(request)) return std::move(*refusal);
    }
    return route.handler(RequestContext{request, std::move(captures), target->params()});
  }
  if (path_known) return graph_error(http::status::method_not_allowed, "methodNotAllowed", "Method not allowed.");
  return graph_error(http::status::not_found, "notFound", "No such resource on the stand-in.");
}

}  // namespace pairsweep::sandbox
