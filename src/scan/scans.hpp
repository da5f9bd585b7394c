#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "config/service_settings.hpp"
#include "scan/file_item.hpp"
#include "scan/scan_state.hpp"

namespace pairsweep {

struct DuplicateGroup {
  std::string group_id;  // "group-1", "group-2", …
  std::vector<FileItem> files;
  std::string match_type;  // "name_size" or "hash"
};

struct ScanResult {
  std::uint32_t total_files_scanned = 0;
  std::vector<DuplicateGroup> duplicate_groups;
  std::uint32_t total_duplicates = 0;  // wraps at 32 bits
  std::uint64_t wasted_space = 0;      // wraps at 64 bits
  std::string scan_mode;               // "quick" or "deep"
};

// Appends the group as a JSON object, keys in this order: group_id, files, match_type.
void write_duplicate_group(std::string& out, const DuplicateGroup& group);
// The result as JSON text, written straight from the records (a large drive's
// runs to tens of megabytes), keys in this order: total_files_scanned,
// duplicate_groups, total_duplicates, wasted_space, scan_mode.
std::string write_scan_result(const ScanResult& result);

// Groups files by lower-cased name and size.
boost::asio::awaitable<Result<ScanResult>> quick_scan(const ServiceSettings& settings, const EventSink& app,
                                                      ScanState& state, std::string token,
                                                      std::vector<std::string> folder_ids);

// Groups files by size and the content hash that the drive reports.
boost::asio::awaitable<Result<ScanResult>> deep_scan(const ServiceSettings& settings, const EventSink& app,
                                                     ScanState& state, std::string token,
                                                     std::vector<std::string> folder_ids);

// Asks every running scan to stop at its next page or file; answers at once.
void cancel_scan(ScanState& state);

// The quick scan's name key: the Unicode default full lower-case mapping, no locale.
std::string lower_case_name(std::string_view name);

}  // namespace pairsweep
