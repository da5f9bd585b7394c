#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pairsweep::sandbox {

struct RequestRecord {
  std::string method;
  std::string target;         // path and query exactly as received
  std::string authorization;  // the header's value; empty when absent
  unsigned status = 0;        // 0 when the connection closed without an answer
  std::chrono::steady_clock::time_point start;  // request fully read
  std::chrono::steady_clock::time_point end;    // answer about to go out, after any delay
  std::string body;  // as received; holds the client secret of token requests, so never written out
  // Streamed answers: the body's size, and once it has ended, how much of it
  // went out; less when the client closed the connection first.
  std::uint64_t body_size = 0;
  std::optional<std::uint64_t> body_sent;
  std::uint64_t number = 0;  // its place among the requests read, from 1; set by RequestLog::arrive
};

// What a condition of RequestLog::wait_until sees: the requests read so far
// (status and end not yet known) and those ended, each in its order.
using LogCondition =
    std::function<bool(const std::vector<RequestRecord>& arrived, const std::vector<RequestRecord>& ended)>;

class RequestLog {
 public:
  // Gives the record its number, which it returns.
  std::uint64_t arrive(RequestRecord record);
  void add(RequestRecord record);
  // The streamed body of the ended request `number` has ended after `sent` bytes.
  void body_ended(std::uint64_t number, std::uint64_t sent);
  std::vector<RequestRecord> snapshot() const;
  std::vector<RequestRecord> arrivals() const;
  // Waits until `condition` holds, at most `ceiling`; answers whether it holds.
  bool wait_until(const LogCondition& condition, std::chrono::milliseconds ceiling) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RequestRecord> arrived_;
  std::vector<RequestRecord> records_;
  std::uint64_t arrived_count_ = 0;  // not reset by clear(), so numbers stay unique
};

// One JSON object, times in microseconds since `epoch`; the token itself is left out.
std::string to_json_line(const RequestRecord& record, std::chrono::steady_clock::time_point epoch);

}  // namespace pairsweep::sandbox
