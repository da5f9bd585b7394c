#include "request_log.hpp"

#include "json_text.hpp"

namespace pairsweep::sandbox {

void RequestLog::add(RequestRecord record) {
  const std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<RequestRecord> RequestLog::snapshot() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

void RequestLog::clear() {
  const std::lock_guard lock(mutex_);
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
  line += '}';
  return line;
}

}  // namespace pairsweep::sandbox
