// Feeds arbitrary argument objects to every kind of argument reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/json/parse.hpp>

#include "shell/command_arguments.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::system::error_code ec;
  const boost::json::value parsed =
      boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec);
  if (ec || !parsed.is_object()) return 0;
  const pairsweep::CommandArguments arguments{"quick_scan", parsed.get_object()};
  for (const std::string_view key : {"token", "folderIds", "folderId"}) {
    (void)arguments.text(key);
    (void)arguments.text_list(key);
    (void)arguments.optional_text(key);
  }
  return 0;
}
