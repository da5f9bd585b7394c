#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace pairsweep {

// An atomic boolean that is only ever loaded and stored, and that also wakes
// the waits parked on it when it is set, so a wait need not run out first.
class CancelFlag {
 public:
  explicit CancelFlag(bool set = false) : set_(set) {}
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  bool load() const { return set_.load(); }
  // Storing true runs every parked wake once.
  void store(bool set);

  // Parks `wake` until the flag is set; runs it at once when it is set already.
  // Answers a ticket for `withdraw`.
  std::uint64_t park(std::function<void()> wake) const;
  void withdraw(std::uint64_t ticket) const;

 private:
  std::atomic<bool> set_;
  mutable std::mutex mutex_;
  mutable std::uint64_t next_ticket_ = 1;  // 0: nothing parked
  mutable std::map<std::uint64_t, std::function<void()>> parked_;
};

}  // namespace pairsweep
