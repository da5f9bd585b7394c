#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pairsweep::sandbox {

enum class FaultKind {
  none,             // only the delay and next_link_base apply
  unauthorized,     // 401, Graph error
  forbidden,        // 403, Graph error
  not_found,        // 404, Graph error
  server_error,     // 500, Graph error
  html_body,        // 200 with an HTML page
  cut_body,         // 200 whose body stops half way, then the connection closes
  drop_connection,  // the connection closes with no answer
};

// Applies to the listing requests of one folder.
struct Fault {
  FaultKind kind = FaultKind::none;
  std::chrono::milliseconds delay{0};  // extra wait before answering
  std::uint32_t page = 0;              // 1-based page it hits; 0 hits every page
  std::uint32_t times = 0;             // requests it hits before lapsing; 0 never lapses
  std::string next_link_base{};        // when set, the page's nextLink points at this host instead
};

class FaultTable {
 public:
  void set(std::uint32_t folder, Fault fault);
  void clear();
  // The fault for this request, counting it against `times`.
  std::optional<Fault> take(std::uint32_t folder, std::uint32_t page);

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Fault> faults_;
};

}  // namespace pairsweep::sandbox
