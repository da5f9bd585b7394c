#include "common/cancel_flag.hpp"

#include <utility>

namespace pairsweep {

void CancelFlag::store(bool set) {
  std::map<std::uint64_t, std::function<void()>> waking;
  {
    const std::lock_guard lock(mutex_);
    set_.store(set);
    if (set) waking.swap(parked_);
  }
  for (auto& [ticket, wake] : waking) wake();
}

std::uint64_t CancelFlag::park(std::function<void()> wake) const {
  {
    const std::lock_guard lock(mutex_);
    if (!set_.load()) {
      parked_.emplace(next_ticket_, std::move(wake));
      return next_ticket_++;
    }
  }
  wake();
  return 0;
}

void CancelFlag::withdraw(std::uint64_t ticket) const {
  const std::lock_guard lock(mutex_);
  parked_.erase(ticket);
}

}  // namespace pairsweep
