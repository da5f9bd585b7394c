#pragma once

// The messages between the page API script and the native side, as JSON text.
// Page to native: {"id":N,"kind":K,...}, one per call; native to page: the
// answer {"id":N,"ok":true,"value":V} or {"id":N,"ok":false,"error":"..."},
// and events {"event":"name","payload":V}. A large answer comes as a call of
// the page API's __pairsweepAnswer with the answer object (direct_answer_script).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "common/result.hpp"

namespace pairsweep::platform {

struct InvokeRequest {
  std::string command;
  boost::json::object args;
};

struct EmitRequest {
  std::string event;
  boost::json::value payload;
};

// operation: "minimize", "toggleMaximize" or "startDragging".
struct WindowRequest {
  std::string operation;
};

struct OpenUrlRequest {
  std::string url;
};

using PageCall = std::variant<InvokeRequest, EmitRequest, WindowRequest, OpenUrlRequest>;

struct PageRequest {
  std::int64_t id = 0;
  Result<PageCall> call;  // an error rejects the call with its message
};

// nullopt: not a request at all (no JSON object with an integer id).
std::optional<PageRequest> read_page_request(std::string_view text);

// `text` is serialized JSON when ok, else the error message.
std::string answer_text(std::int64_t id, bool ok, std::string_view text);

// A script for the page's main world that hands the page API the answer
// {"id":N,"ok":true,"value":RESULT} as an object. Its one call with one JSON
// argument is read by the engine as JSON, not compiled. `result`: serialized JSON.
std::string direct_answer_script(std::int64_t id, std::string result);

std::string event_text(std::string_view event, const boost::json::value& payload);

// A JavaScript string literal holding `text`.
std::string script_string(std::string_view text);

}  // namespace pairsweep::platform
