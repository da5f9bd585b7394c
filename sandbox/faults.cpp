#include "faults.hpp"

namespace pairsweep::sandbox {

void FaultTable::set(std::uint32_t folder, Fault fault) {
  const std::lock_guard lock(mutex_);
  faults_[folder] = fault;
}

void FaultTable::clear() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(std::uint32_t folder, std::uint32_t page) {
  const std::lock_guard lock(mutex_);
  const auto found = faults_.find(folder);
  if (found == faults_.end() || (found->second.page != 0 && found->second.page != page)) return std::nullopt;
  const Fault fault = found->second;
  if (fault.times == 1) {
    faults_.erase(found);
  } else if (fault.times > 1) {
    --found->second.times;
  }
  return fault;
}

}  // namespace pairsweep::sandbox
