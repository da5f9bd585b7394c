#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

// Runs scans and walks against an in-process Graph stand-in, recording events
// and window operations.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include "config/service_settings.hpp"
#include "sandbox/standin_server.hpp"
#include "scan/listing_walk.hpp"
#include "scan/scans.hpp"
#include "shell/commands.hpp"

namespace pairsweep::testing {

struct RecordedEvent {
  std::string name;
  boost::json::value payload;
};

class EventRecorder {
 public:
  // Runs on the emitting thread, before the event is recorded.
  std::function<void(const RecordedEvent&)> on_event;

  EventSink sink() {
    return [this](std::string_view name, boost::json::value payload) {
      RecordedEvent event{std::string(name), std::move(payload)};
      if (on_event) on_event(event);
      const std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    };
  }

  std::vector<RecordedEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // "phase:current:total" of every "scan-progress" event, in order.
  std::vector<std::string> progress() const {
    std::vector<std::string> lines;
    for (const auto& event : events()) {
      const auto& p = event.payload.as_object();
      lines.push_back(std::string(p.at("phase").as_string()) + ":" + boost::json::serialize(p.at("current")) + ":" +
                      boost::json::serialize(p.at("total")));
    }
    return lines;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Window operations that only record themselves, as "show main", "exit 0".
inline WindowControl recording_windows(std::vector<std::string>& calls) {
  const auto record = [&calls](std::string operation) {
    return [&calls, operation](std::string_view label) { calls.push_back(operation + " " + std::string(label)); };
  };
  return {.show = record("show"),
          .focus = record("focus"),
          .close = record("close"),
          .exit = [&calls](int status) { calls.push_back("exit " + std::to_string(status)); }};
}

inline ServiceSettings settings_for(const sandbox::StandinServer& server) {
  ServiceSettings settings;
  settings.graph_base_url = server.graph_base_url();
  settings.region_service_url = server.region_service_url();
  return settings;
}

inline sandbox::StandinServer start_standin(std::string_view fixture, std::uint32_t page_size = 999) {
  sandbox::StandinOptions options;
  options.page_size = page_size;
  return sandbox::StandinServer(sandbox::load_fixture(fixture), options);
}

inline constexpr std::string_view standin_token = "standin-token";

enum class Mode { quick, deep };

struct ScanRunner {
  sandbox::StandinServer& server;
  ServiceSettings settings = settings_for(server);
  ScanState state;
  EventRecorder recorder;
  EventSink sink = recorder.sink();  // scans hold it by reference
  boost::asio::thread_pool runtime{4};

  // The scan runs on while the test goes on; the future holds its answer.
  std::future<Result<ScanResult>> start_scan(Mode mode, std::vector<std::string> folder_ids,
                                             std::string token = std::string(standin_token)) {
    auto task = mode == Mode::quick ? quick_scan(settings, sink, state, std::move(token), std::move(folder_ids))
                                    : deep_scan(settings, sink, state, std::move(token), std::move(folder_ids));
    return boost::asio::co_spawn(runtime, std::move(task), boost::asio::use_future);
  }

  Result<ScanResult> scan(Mode mode, std::vector<std::string> folder_ids,
                          std::string token = std::string(standin_token)) {
    return start_scan(mode, std::move(folder_ids), std::move(token)).get();
  }

  std::atomic<std::uint32_t> files_found{0};  // the file count of the last walk started

  // One walk on its own strand, with a flag of its own; it runs on while the
  // test goes on. A walk that has listed its last file has ended: it sends no
  // further request after its last page and has no sub-folders to wait for.
  std::future<Result<std::vector<FileItem>>> start_walk(std::string folder_id, bool cancelled = false) {
    files_found = 0;
    auto strand = boost::asio::make_strand(runtime);
    return boost::asio::co_spawn(
        strand,
        [this, folder_id = std::move(folder_id), cancelled]() mutable
        -> boost::asio::awaitable<Result<std::vector<FileItem>>> {
          const CancelFlag cancel_flag{cancelled};
          HttpClient client(runtime.get_executor());
          std::unordered_set<std::string> walked_folders;
          std::vector<FileItem> dropped_files;
          const ListingRun run{client,      settings.graph_base_url, standin_token, sink, cancel_flag, files_found,
                               walked_folders, dropped_files};
          auto walking = list_files_recursive(run, std::move(folder_id));
          co_return co_await std::move(walking);
        },
        boost::asio::use_future);
  }

  Result<std::vector<FileItem>> walk(std::string folder_id, bool cancelled = false) {
    return start_walk(std::move(folder_id), cancelled).get();
  }
};

// Waits until `condition` holds, looking every millisecond, at most `ceiling`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds ceiling = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + ceiling;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs one coroutine on a runtime of its own and waits for its answer.
template <class T>
T run_task(boost::asio::awaitable<T> task) {
  boost::asio::thread_pool runtime(2);
  T result = boost::asio::co_spawn(runtime, std::move(task), boost::asio::use_future).get();
  runtime.join();
  return result;
}

// A command's answer as a JSON value, whichever form the command gave it in.
inline Result<boost::json::value> answer_value(CommandOutcome outcome) {
  if (!outcome) return std::move(outcome).error();
  return boost::json::parse(answer_json(std::move(*outcome)));
}

// Runs a command of the table by name, reading its arguments from JSON text
// as the dispatcher does.
inline Result<boost::json::value> run_command(const ServiceSettings& settings, std::string_view name,
                                              std::string_view arguments_json, DesktopLookup desktop_folder = {}) {
  ScanState scan_state;
  AuthState auth_state;
  const CommandContext context{settings, [](std::string_view, boost::json::value) {}, scan_state, auth_state,
                               std::move(desktop_folder)};
  const boost::json::value arguments = boost::json::parse(arguments_json);
  const Command* command = find_command(name);
  if (!command) return Error{command_not_found_message(name)};
  if (command->sync) return answer_value(command->sync(context, arguments.as_object()));
  return answer_value(run_task(command->async(context, arguments.as_object())));
}

// The answer as compact JSON text, or the error text after "error: ".
inline std::string answer_text(const Result<boost::json::value>& outcome) {
  return outcome ? boost::json::serialize(*outcome) : "error: " + outcome.error().message;
}

struct Invocation {
  int exit_status;
  std::vector<std::string> lines;
};

inline std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs pairsweep-invoke; `environment` is "NAME=value ..." put before the command.
inline Invocation invoke(const std::filesystem::path& settings, std::string_view command, std::string_view arguments,
                         std::string_view environment = "") {
  const std::string line = std::string(environment) + " " + PAIRSWEEP_INVOKE_PATH + " --settings " +
                           shell_quote(settings.string()) + " " + shell_quote(command) + " " +
                           shell_quote(arguments) + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  Invocation result{};
  char buffer[65536];
  while (fgets(buffer, sizeof buffer, pipe)) {
    std::string text = buffer;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    result.lines.push_back(text);
  }
  result.exit_status = WEXITSTATUS(pclose(pipe));
  return result;
}

inline std::vector<std::string> names_of(const std::vector<FileItem>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.emplace_back(file.name());
  return names;
}

// Requests whose target starts with the listing path of `folder_id`.
inline std::vector<sandbox::RequestRecord> listings_of(const sandbox::StandinServer& server,
                                                       std::string_view folder_id) {
  const std::string prefix = "/v1.0/me/drive/items/" + std::string(folder_id) + "/children";
  std::vector<sandbox::RequestRecord> found;
  for (auto& record : server.requests())
    if (record.target.starts_with(prefix)) found.push_back(record);
  return found;
}

}  // namespace pairsweep::testing
