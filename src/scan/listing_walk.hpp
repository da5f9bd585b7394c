#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/cancel_flag.hpp"
#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"
#include "scan/file_item.hpp"

namespace pairsweep {

// What every walk of one scan run shares. It outlives all of the run's walks.
struct ListingRun {
  HttpClient& client;
  std::string_view graph_base_url;
  std::string_view token;
  const EventSink& emit;
  const CancelFlag& cancel_flag;
  std::atomic<std::uint32_t>& files_found;  // the run's file count, across all walks
  // Folders whose files the run holds or is listing: a folder reached again
  // (chosen twice, or chosen inside another chosen folder) adds nothing twice.
  // A failed walk takes back its folder and those whose files it held, so a
  // chosen one among them still gets a walk of its own.
  std::unordered_set<std::string>& walked_folders;
  // The files that failed walks had listed: the run counts them, once each,
  // though they are not in its result.
  std::vector<FileItem>& dropped_files;
};

inline constexpr std::size_t max_parallel_subwalks = 4;

// Lists every file below one folder, page by page; after each page its
// sub-folders are walked, at most four at a time, before the next page is
// asked for. A failing sub-walk is dropped; the cancel flag is looked at
// before each page, and it ends a wait for a throttled page at once. A folder
// that the run holds or is walking already yields nothing. Must run on a
// strand: the walks of a run interleave there and never run in parallel.
boost::asio::awaitable<Result<std::vector<FileItem>>> list_files_recursive(const ListingRun& run,
                                                                           std::string folder_id);

}  // namespace pairsweep
