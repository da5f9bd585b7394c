#pragma once

#include <atomic>
#include <memory>

namespace pairsweep {

// Shared by every scan run and by cancel_scan; only ever loaded and stored.
struct ScanState {
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace pairsweep
