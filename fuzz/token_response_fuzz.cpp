// Feeds arbitrary bytes to the token answer reader. Any body must end in a
// record or in a failure that says where reading stopped, and a record must
// read back unchanged from what is written for the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/serialize.hpp>

#include "services/token_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto read = pairsweep::read_token_response(body);
  if (!read.ok()) {
    if (read.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const auto again = pairsweep::read_token_response(boost::json::serialize(pairsweep::write_token_response(*read)));
  if (!again.ok() || *again != *read) std::abort();
  return 0;
}
