#pragma once

#include <memory>

#include "common/cancel_flag.hpp"

namespace pairsweep {

// Shared by every scan run and by cancel_scan; only ever loaded and stored.
struct ScanState {
  std::shared_ptr<CancelFlag> cancel_flag = std::make_shared<CancelFlag>();
};

}  // namespace pairsweep
