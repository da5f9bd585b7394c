#pragma once

#include <mutex>
#include <string>

#include "reply.hpp"
#include "router.hpp"

namespace pairsweep::sandbox {

// What the geolocation service answers, every time, until changed: a record
// without `country_name`, odd bodies, other statuses.
struct RegionAnswer {
  unsigned status = 200;
  std::string content_type = "application/json; charset=utf-8";  // empty: no Content-Type header
  std::string body = R"({"ip":"127.0.0.1","city":"Uppsala","region":"Uppsala County","country":"SE",)"
                     R"("country_name":"Sweden","country_code":"SE","timezone":"Europe/Stockholm"})";
  Delivery delivery = Delivery::whole;
};

struct RegionSite {
  std::mutex mutex;  // handlers run on several threads
  RegionAnswer answer;
};

// The IP geolocation service's document about the caller, "GET /json/", open
// to all. `site` must outlive `router`.
void add_region_routes(Router& router, RegionSite& site);

}  // namespace pairsweep::sandbox
