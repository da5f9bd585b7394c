#pragma once

#include <cstdint>
#include <string>

#include <boost/json/object.hpp>

#include "common/event_sink.hpp"

namespace pairsweep {

inline constexpr std::string_view scan_progress_event = "scan-progress";

// The payload of "scan-progress"; `phase` is "listing", "cancelled", "comparing" or "complete".
struct ScanProgress {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::string phase;
  std::string message;
};

// Keys in this order: current, total, phase, message.
boost::json::object write_scan_progress(const ScanProgress& progress);

void emit_scan_progress(const EventSink& emit, const ScanProgress& progress);

}  // namespace pairsweep
