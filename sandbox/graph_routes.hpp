#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "drive.hpp"
#include "faults.hpp"
#include "router.hpp"

namespace pairsweep::sandbox {

// The signed-in account that "/v1.0/me" and "/v1.0/me/drive" describe.
struct StandinAccount {
  // A member left empty is answered as null, as Graph does for an account without mail.
  std::optional<std::string> display_name = "Ada Lindqvist";
  std::optional<std::string> mail = "ada.lindqvist@example.com";
  std::optional<std::string> user_principal_name = "ada.lindqvist@example.com";
  std::string drive_type = "personal";
  std::uint64_t quota_total = 5'368'709'120;  // 5 GiB; used is the drive's size, remaining the rest
};

// The two account reads, as keys of a FaultTable.
enum class AccountEndpoint : std::uint32_t { user, drive };

// Items that DELETE moved to the recycle bin; the loaded drive itself never changes.
class RecycleBin {
 public:
  void add(std::uint32_t item);
  bool holds(std::uint32_t item) const;
  // Whether the item or a folder above it is in the bin.
  bool hides(const Drive& drive, std::uint32_t item) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::uint32_t> items_;
  std::atomic<bool> empty_{true};  // listings of an untouched drive take no lock per item
};

struct GraphSite {
  const Drive& drive;
  FaultTable& faults;  // listings, by folder
  std::string base_url;  // "http://127.0.0.1:PORT", for absolute nextLinks and downloadUrls
  std::uint32_t max_page_size = 999;  // larger $top values are cut to this, as Graph does
  StandinAccount account{};
  FaultTable account_faults{};  // by AccountEndpoint
  FaultTable removal_faults{};  // DELETE, by item
  FaultTable content_faults{};  // downloads, by item
  Throttler throttler{};        // every Graph request
  RecycleBin bin{};
};

// The account reads, drive listings and DELETE (bearer token), and file
// content (open, as Graph's pre-authenticated download links are). `site`
// must outlive `router`.
void add_graph_routes(Router& router, GraphSite& site);

}  // namespace pairsweep::sandbox
