#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace pairsweep::platform {

// The answer to one page call. Move-only; the owner may answer from any
// thread. Only the first answer counts, and a reply destroyed without one
// answers with an error, so the page's promise always settles exactly once.
class Reply {
 public:
  // Receives (ok, text) exactly once: serialized JSON when ok, else the message.
  using Send = std::function<void(bool ok, std::string text)>;

  explicit Reply(Send send) : send_(std::move(send)) {}
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(const boost::json::value& result);
  // The result as JSON text, written beforehand.
  void ok_json(std::string result);
  void err(std::string_view message);

 private:
  void finish(bool ok, std::string text);

  Send send_;  // empty once answered or moved from
};

// What a reply destroyed without an answer rejects the page's promise with.
inline constexpr std::string_view unanswered_message = "the command ended without an answer";

}  // namespace pairsweep::platform
