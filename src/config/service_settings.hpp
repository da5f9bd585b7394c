#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pairsweep {

// Addresses and credentials of the outside services; fixed for the life of the process.
struct ServiceSettings {
  std::string authority_base_url;
  std::string client_id;
  std::string client_secret;
  std::string redirect_uri;
  std::string scope;
  std::string graph_base_url;
  std::string region_service_url;
};

// Reads a JSON object holding exactly the seven settings, each a string.
Result<ServiceSettings> read_service_settings(std::string_view json_text);

}  // namespace pairsweep
