// Feeds arbitrary command lines to the sign-in link handling, each piece of the
// input up to a NUL byte one argument, the program's path first: as a later
// start's arguments, as the start-up link taken from them, and as one deep-link
// delivery. Whatever arrives, an attempt yields at most one code, only for the
// pending state, which it clears; and no link but one that yields the code
// brings the main window forward.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/identity.hpp"
#include "platform/url_rules.hpp"
#include "shell/sign_in_callback.hpp"

namespace {

using namespace pairsweep;

// The fuzzer finds this value in the seed corpus.
constexpr std::string_view pending = "0123456789abcdef0123456789abcdef:onedrive";

void check(bool holds) {
  if (!holds) std::abort();
}

struct Run {
  ServiceSettings settings;
  ScanState scan_state;
  AuthState auth_state;
  std::vector<std::string> events;
  std::vector<std::string> window_calls;

  CommandContext context() {
    const auto record = [this](std::string operation) {
      return [this, operation](std::string_view label) { window_calls.push_back(operation + std::string(label)); };
    };
    return {.settings = settings,
            .app =
                [this](std::string_view name, boost::json::value payload) {
                  check(name == "auth-callback" && payload.is_string());
                  events.emplace_back(payload.get_string());
                },
            .scan_state = scan_state,
            .auth_state = auth_state,
            .desktop_folder = [] { return std::optional<std::filesystem::path>(); },
            .windows = {.show = record("show "),
                        .focus = record("focus "),
                        .close = [](std::string_view) { std::abort(); },
                        .exit = [](int) { std::abort(); }},
            .session_store = {}};
  }

  // Runs one hand-over with the state pending and checks what it did.
  template <class Handler>
  void attempt(Handler handler, bool plain_start) {
    auth_state.pending_state = pending;
    events.clear();
    window_calls.clear();
    handler(context());
    check(events.size() <= 1);
    if (events.empty()) {
      check(auth_state.pending_state == pending);
      check(window_calls.empty() || plain_start);
    } else {
      check(auth_state.pending_state.empty());
      check(!window_calls.empty());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::size_t at = 0; at <= input.size();) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    arguments.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  const std::span<const std::string> after_program = std::span(arguments).subspan(1);
  bool plain_start = true;
  for (const std::string& argument : arguments) plain_start = plain_start && !is_scheme_argument(argument);

  Run run;
  run.attempt([&](const CommandContext& context) { on_second_instance(context, arguments); }, plain_start);
  if (std::optional<std::string> link = platform::deep_link_url(after_program, url_scheme)) {
    const std::vector<std::string> delivery = {*link};
    run.attempt([&](const CommandContext& context) { on_deep_link(context, delivery); }, false);
  }
  run.attempt([&](const CommandContext& context) { on_deep_link(context, after_program); }, false);
  return 0;
}
