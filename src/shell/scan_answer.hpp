#pragma once

#include <string>

#include "scan/scans.hpp"

namespace pairsweep {

// The scan commands' result as JSON text, byte for byte what serializing
// write_scan_result gives. Written straight from the records: for a large
// drive, building that JSON value took longer than the rest of the answer's
// way to the page.
std::string write_scan_answer(const ScanResult& result);

}  // namespace pairsweep
