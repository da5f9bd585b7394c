#include "platform/page_protocol.hpp"

#include <array>
#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace pairsweep::platform {

namespace json = boost::json;

namespace {

constexpr std::array<std::string_view, 3> window_operations = {"minimize", "toggleMaximize", "startDragging"};

const json::string* non_empty_text(const json::object& object, std::string_view key) {
  const json::value* found = object.if_contains(key);
  if (!found || !found->is_string() || found->get_string().empty()) return nullptr;
  return &found->get_string();
}

Result<PageCall> read_call(json::object& object) {
  const json::string* kind = non_empty_text(object, "kind");
  if (!kind) return Error{"the call names no kind"};

  if (*kind == "invoke") {
    const json::string* command = non_empty_text(object, "name");
    if (!command) return Error{"the command name must be a non-empty string"};
    json::value* args = object.if_contains("args");
    if (!args) return PageCall(InvokeRequest{std::string(*command), {}});
    if (!args->is_object()) return Error{"the arguments of " + std::string(*command) + " must be a JSON object"};
    return PageCall(InvokeRequest{std::string(*command), std::move(args->get_object())});
  }
  if (*kind == "emit") {
    const json::string* event = non_empty_text(object, "event");
    if (!event) return Error{"the event name must be a non-empty string"};
    json::value* payload = object.if_contains("payload");
    return PageCall(EmitRequest{std::string(*event), payload ? std::move(*payload) : json::value()});
  }
  if (*kind == "window") {
    const json::string* operation = non_empty_text(object, "operation");
    if (!operation || std::ranges::find(window_operations, std::string_view(*operation)) == window_operations.end())
      return Error{"unknown window operation"};
    return PageCall(WindowRequest{std::string(*operation)});
  }
  if (*kind == "openUrl") {
    const json::value* url = object.if_contains("url");
    if (!url || !url->is_string()) return Error{"the address must be a string"};
    return PageCall(OpenUrlRequest{std::string(url->get_string())});
  }
  return Error{"unknown call kind " + std::string(*kind)};
}

}  // namespace

std::optional<PageRequest> read_page_request(std::string_view text) {
  boost::system::error_code error;
  json::value parsed = json::parse(text, error);
  if (error || !parsed.is_object()) return std::nullopt;
  json::object& object = parsed.get_object();
  const json::value* id = object.if_contains("id");
  if (!id || !id->is_int64()) return std::nullopt;
  return PageRequest{.id = id->get_int64(), .call = read_call(object)};
}

std::string answer_text(std::int64_t id, bool ok, std::string_view text) {
  std::string answer = "{\"id\":" + std::to_string(id);
  if (ok) {
    answer += ",\"ok\":true,\"value\":";
    answer += text;
  } else {
    answer += ",\"ok\":false,\"error\":";
    answer += script_string(text);
  }
  answer += '}';
  return answer;
}

std::string direct_answer_script(std::int64_t id, std::string result) {
  // Around the result in place: it may be tens of MB.
  result.insert(0, "__pairsweepAnswer({\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":");
  result += "});";
  return result;
}

std::string event_text(std::string_view event, const json::value& payload) {
  return json::serialize(json::object{{"event", event}, {"payload", payload}});
}

std::string script_string(std::string_view text) { return json::serialize(json::string(text)); }

}  // namespace pairsweep::platform
