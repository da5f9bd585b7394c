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

void Throttler::set(Throttle throttle) {
  const std::lock_guard lock(mutex_);
  throttle_ = std::move(throttle);
  counted_ = 0;
  throttled_.clear();
}

std::optional<Throttle> Throttler::take(std::string_view request) {
  const std::lock_guard lock(mutex_);
  if (throttle_.every == 0) return std::nullopt;
  if (const auto again = throttled_.find(std::string(request)); again != throttled_.end()) {
    throttled_.erase(again);
    return std::nullopt;
  }
  if (++counted_ % throttle_.every != 0) return std::nullopt;
  throttled_.emplace(request);
  return throttle_;
}

}  // namespace pairsweep::sandbox
