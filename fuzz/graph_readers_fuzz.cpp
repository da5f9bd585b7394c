// Feeds arbitrary bytes to the three Graph body readers. Any body must end in
// a record or in a failure that says where reading stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/graph_records.hpp"

namespace {

template <class R>
void check(const pairsweep::Result<R, pairsweep::ReadFailure>& result) {
  if (!result.ok() && result.error().description.find(" at line ") == std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check(pairsweep::read_graph_user(body));
  check(pairsweep::read_graph_drive(body));
  check(pairsweep::read_graph_drive_item_collection(body));
  return 0;
}
