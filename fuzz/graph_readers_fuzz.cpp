// Feeds arbitrary bytes to the three Graph body readers. Any body must end in
// a record or in a failure that says where reading stopped; a listing page read
// as views must give the very record, or the very failure, of the owning read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "graph_record_views.hpp"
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
  const auto owned = pairsweep::read_graph_drive_item_collection(body);
  check(owned);
  std::deque<std::string> escaped;
  const auto views = pairsweep::read_graph_drive_item_collection_view(body, escaped);
  if (views.ok() != owned.ok()) std::abort();
  if (owned.ok() && !(pairsweep::testing::owned(*views) == *owned)) std::abort();
  if (!owned.ok() && views.error().description != owned.error().description) std::abort();
  return 0;
}
