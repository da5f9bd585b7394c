#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>
#include <boost/url/params_view.hpp>

#include "reply.hpp"

namespace pairsweep::sandbox {

using Request = http::request<http::string_body>;

struct RequestContext {
  const Request& request;
  std::vector<std::string> captures;  // the "{}" segments of the pattern, percent-decoded
  boost::urls::params_view query;     // keys and values percent-decoded, so "%24top" reads "$top"
};

std::optional<std::string> query_value(const RequestContext& context, std::string_view key);

enum class Access { open, bearer };

using Handler = std::function<Reply(const RequestContext&)>;

class Router {
 public:
  explicit Router(std::string token) : token_(std::move(token)) {}

  // pattern: "/v1.0/me/drive/items/{}/children"; each "{}" takes one whole segment.
  void add(http::verb method, std::string_view pattern, Access access, Handler handler);
  Reply dispatch(const Request& request) const;

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
  };
  std::optional<Reply> refuse(const Request& request) const;

  std::string token_;
  std::vector<Route> routes_;
};

}  // namespace pairsweep::sandbox
