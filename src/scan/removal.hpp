#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "config/service_settings.hpp"

namespace pairsweep {

// Sends one Graph DELETE per id, one after another, which moves the item to
// the OneDrive recycle bin. Answers the ids whose DELETE got a 2xx status, in
// the order given; any other outcome, 401 included, only leaves that id out.
boost::asio::awaitable<std::vector<std::string>> delete_files(const ServiceSettings& settings, std::string token,
                                                              std::vector<std::string> file_ids);

// The very same operation as delete_files, under the page's other label.
boost::asio::awaitable<std::vector<std::string>> move_to_trash(const ServiceSettings& settings, std::string token,
                                                               std::vector<std::string> file_ids);

}  // namespace pairsweep
