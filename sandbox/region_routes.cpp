#include "region_routes.hpp"

#include <boost/beast/http/field.hpp>

namespace pairsweep::sandbox {

void add_region_routes(Router& router, RegionSite& site) {
  router.add(http::verb::get, "/json/", Access::open, [&site](const RequestContext&) {
    const std::lock_guard lock(site.mutex);
    Reply reply;
    reply.response.result(site.answer.status);
    if (!site.answer.content_type.empty()) reply.response.set(http::field::content_type, site.answer.content_type);
    reply.response.body() = site.answer.body;
    reply.delivery = site.answer.delivery;
    return reply;
  });
}

}  // namespace pairsweep::sandbox
