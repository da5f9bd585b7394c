#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
  throttled,        // 429 with Retry-After, Graph error
  unavailable,      // 503 with Retry-After, Graph error
};

// Holds the answers of the requests it is given to until it is opened, so a
// test decides when they go out instead of guessing with delays.
class Gate {
 public:
  void open() { open_ = true; }
  bool is_open() const { return open_; }

 private:
  std::atomic<bool> open_{false};
};

// Applies to the listing requests of one folder (or the removal or download
// of one item, the account reads).
struct Fault {
  FaultKind kind = FaultKind::none;
  std::chrono::milliseconds delay{0};  // extra wait before answering
  std::uint32_t page = 0;              // 1-based page it hits; 0 hits every page
  std::uint32_t times = 0;             // requests it hits before lapsing; 0 never lapses
  std::string next_link_base{};        // when set, the page's nextLink points at this host instead
  std::string retry_after = "1";       // the Retry-After of throttled and unavailable; empty: none
  std::shared_ptr<Gate> gate{};        // when set, the answer waits until the gate opens
  // Downloads only: with a gate, this many bytes of the body go out first; the
  // rest waits until the gate opens or the client closes the connection.
  std::uint64_t gate_after_bytes = 0;
  // Downloads only: the body runs to this many bytes, the file's own repeated,
  // instead of the file's size: an answer longer than the listing said.
  std::optional<std::uint64_t> served_size{};
};

// Throttling of Graph requests as a whole: every n-th new request is answered
// with `status` and `retry_after` once; the same request sent again passes.
struct Throttle {
  std::uint32_t every = 0;  // 0: none
  unsigned status = 429;    // 429 or 503
  std::string retry_after = "1";  // empty: no Retry-After header
};

class Throttler {
 public:
  void set(Throttle throttle);
  // The throttle when this request (method and target) is to be throttled.
  std::optional<Throttle> take(std::string_view request);

 private:
  std::mutex mutex_;
  Throttle throttle_;
  std::uint64_t counted_ = 0;
  std::unordered_set<std::string> throttled_;  // sent again, these pass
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
