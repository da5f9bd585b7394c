#include "request_log.hpp"

#include <algorithm>

#include "json_text.hpp"

namespace pairsweep::sandbox {

std::uint64_t RequestLog::arrive(RequestRecord record) {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    number = record.number = ++arrived_count_;
    arrived_.push_back(std::move(record));
  }
  changed_.notify_all();
  return number;
}

void RequestLog::add(RequestRecord record) {
  {
    const std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
  }
  changed_.notify_all();
}

void RequestLog::body_ended(std::uint64_t number, std::uint64_t sent) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(records_.rbegin(), records_.rend(),
                                    [number](const RequestRecord& record) { return record.number == number; });
    if (found == records_.rend()) return;  // cleared meanwhile
    found->body_sent = sent;
  }
  changed_.notify_all();
}

std::vector<RequestRecord> RequestLog::arrivals() const {
  const std::lock_guard lock(mutex_);
  return arrived_;
}

bool RequestLog::wait_until(const LogCondition& condition, std::chrono::milliseconds ceiling) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, ceiling, [&] { return condition(arrived_, records_); });
}

std::vector<RequestRecord> RequestLog::snapshot() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

void RequestLog::clear() {
  const std::lock_guard lock(mutex_);
  arrived_.clear();
  records_.clear();
}

std::string to_json_line(const RequestRecord& record, std::chrono::steady_clock::time_point epoch) {
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  std::string line = R"({"method":)";
  append_json_string(line, record.method);
  line += R"(,"target":)";
  append_json_string(line, record.target);
  line += R"(,"authorization":)";
  line += record.authorization.empty() ? "false" : "true";
  line += R"(,"status":)" + std::to_string(record.status);
  line += R"(,"startUs":)" + std::to_string(duration_cast<microseconds>(record.start - epoch).count());
  line += R"(,"endUs":)" + std::to_string(duration_cast<microseconds>(record.end - epoch).count());
  if (record.body_sent) {
    line += R"(,"bodyBytes":)" + std::to_string(record.body_size);
    line += R"(,"sentBytes":)" + std::to_string(*record.body_sent);
  }
  line += '}';
  return line;
}

}  // namespace pairsweep::sandbox
