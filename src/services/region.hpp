#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/result.hpp"
#include "config/service_settings.hpp"

namespace pairsweep {

// The country of the machine's public address, as the geolocation service
// names it in `country_name`; "Global" when the answer names none as text.
// A failure is the HTTP client's text alone, with no prefix.
boost::asio::awaitable<Result<std::string>> get_region(const ServiceSettings& settings);

}  // namespace pairsweep
