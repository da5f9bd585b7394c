#include "platform/reply.hpp"

#include <utility>

#include <boost/json/serialize.hpp>

namespace pairsweep::platform {

Reply::Reply(Reply&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    finish(false, std::string(unanswered_message));
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

Reply::~Reply() { finish(false, std::string(unanswered_message)); }

void Reply::ok(const boost::json::value& result) {
  if (send_) finish(true, boost::json::serialize(result));
}

void Reply::ok_json(std::string result) { finish(true, std::move(result)); }

void Reply::err(std::string_view message) { finish(false, std::string(message)); }

void Reply::finish(bool ok, std::string text) {
  if (!send_) return;
  // Emptied before the call, so a re-entrant answer is ignored.
  Send send = std::exchange(send_, nullptr);
  send(ok, std::move(text));
}

}  // namespace pairsweep::platform
