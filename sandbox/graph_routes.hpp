#pragma once

#include <cstdint>
#include <string>

#include "drive.hpp"
#include "faults.hpp"
#include "router.hpp"

namespace pairsweep::sandbox {

struct GraphSite {
  const Drive& drive;
  FaultTable& faults;
  std::string base_url;  // "http://127.0.0.1:PORT", for absolute nextLinks and downloadUrls
  std::uint32_t max_page_size = 999;  // larger $top values are cut to this, as Graph does
};

// Drive listings (bearer token) and file content (open, as Graph's
// pre-authenticated download links are). `site` must outlive `router`.
void add_graph_routes(Router& router, const GraphSite& site);

}  // namespace pairsweep::sandbox
