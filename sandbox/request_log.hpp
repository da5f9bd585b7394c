#pragma once

#include <chrono>
#include <mutex>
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
};

class RequestLog {
 public:
  void add(RequestRecord record);
  std::vector<RequestRecord> snapshot() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RequestRecord> records_;
};

// One JSON object, times in microseconds since `epoch`; the token itself is left out.
std::string to_json_line(const RequestRecord& record, std::chrono::steady_clock::time_point epoch);

}  // namespace pairsweep::sandbox
