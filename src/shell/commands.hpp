#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "config/service_settings.hpp"
#include "scan/csv_report.hpp"
#include "scan/scan_state.hpp"
#include "services/auth_state.hpp"
#include "shell/session_store.hpp"

namespace pairsweep {

// The window and event-loop operations of the shell, by window label. Called
// on the event-loop thread; a label that names no window is skipped.
struct WindowControl {
  std::function<void(std::string_view label)> show;
  std::function<void(std::string_view label)> focus;  // a hidden window stays hidden
  std::function<void(std::string_view label)> close;  // queued: after the current command or callback
  std::function<void(int status)> exit;               // queued, like close
};

// A run without windows (pairsweep-invoke, tests): there is no window to
// show, focus or close, and no event loop to end, so each does nothing.
WindowControl headless_windows();

// What the framework hands every command besides the page's arguments.
struct CommandContext {
  const ServiceSettings& settings;
  EventSink app;  // events to every page
  ScanState& scan_state;
  AuthState& auth_state;
  DesktopLookup desktop_folder = user_desktop_folder;  // where save_csv_report writes
  WindowControl windows = headless_windows();
  SessionStore session_store = user_session_store();
};

// JSON text written beforehand: a scan's result runs to tens of megabytes and
// is written straight from its records, never as a tree of JSON values.
struct JsonText {
  std::string text;
};

// What a command answers: a JSON value, or its JSON text.
using CommandAnswer = std::variant<boost::json::value, JsonText>;
using CommandOutcome = Result<CommandAnswer>;

// The answer as compact JSON text.
std::string answer_json(CommandAnswer answer);

// Sync commands run inline on the event-loop thread and do no input or output;
// async commands run as one task each and read their arguments at its start.
struct Command {
  using Sync = CommandOutcome (*)(const CommandContext&, const boost::json::object& arguments);
  using Async = boost::asio::awaitable<CommandOutcome> (*)(const CommandContext&, const boost::json::object& arguments);

  std::string_view name;
  Sync sync = nullptr;
  Async async = nullptr;
};

// The command of that exact name, or null.
const Command* find_command(std::string_view name);

std::string command_not_found_message(std::string_view name);

}  // namespace pairsweep
