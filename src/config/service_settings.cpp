#include "config/service_settings.hpp"

#include <array>
#include <utility>

#include <boost/json.hpp>

namespace pairsweep {

Result<ServiceSettings> read_service_settings(std::string_view json_text) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(json_text, ec);
  if (ec) return Error{"Invalid service settings: " + ec.message()};
  const boost::json::object* object = parsed.if_object();
  if (!object) return Error{"Invalid service settings: expected a JSON object"};

  ServiceSettings settings;
  const std::array<std::pair<std::string_view, std::string*>, 7> fields{{
      {"authority_base_url", &settings.authority_base_url},
      {"client_id", &settings.client_id},
      {"client_secret", &settings.client_secret},
      {"redirect_uri", &settings.redirect_uri},
      {"scope", &settings.scope},
      {"graph_base_url", &settings.graph_base_url},
      {"region_service_url", &settings.region_service_url},
  }};
  for (const auto& [key, target] : fields) {
    const boost::json::value* member = object->if_contains(key);
    if (!member || !member->is_string())
      return Error{"Invalid service settings: `" + std::string(key) + "` must be a string"};
    *target = std::string(member->get_string());
  }
  return settings;
}

}  // namespace pairsweep
