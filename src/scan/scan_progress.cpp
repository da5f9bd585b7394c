#include "scan/scan_progress.hpp"

namespace pairsweep {

boost::json::object write_scan_progress(const ScanProgress& progress) {
  boost::json::object object;
  object.reserve(4);
  object.emplace("current", progress.current);
  object.emplace("total", progress.total);
  object.emplace("phase", progress.phase);
  object.emplace("message", progress.message);
  return object;
}

void emit_scan_progress(const EventSink& emit, const ScanProgress& progress) {
  if (emit) emit(scan_progress_event, write_scan_progress(progress));
}

}  // namespace pairsweep
