#include "shell/startup.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "common/memory.hpp"
#include "config/identity.hpp"
#include "scan/scans.hpp"
#include "shell/asset_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/sign_in_callback.hpp"

namespace pairsweep {

namespace asio = boost::asio;

namespace {

constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

// How long the end of the event loop waits for tasks that are still running.
// A task that awaits (HTTP) stops at once; one stuck in a blocking call, such
// as a keyring store waiting on a prompt nobody answers, never returns.
constexpr std::chrono::seconds runtime_wind_down{2};

// One line on standard error: a fatal start-up message, or what the platform refused.
void report(std::string_view message) { std::cerr << product_name << ": " << message << std::endl; }

struct ConfigurationJob {
  const ConfigurationBuilder& build;
  Result<AppConfiguration> result;
};

void* run_configuration_job(void* data) {
  auto& job = *static_cast<ConfigurationJob*>(data);
  try {
    job.result = job.build(embedded_pages());
  } catch (const std::exception& failure) {  // memory ran out
    job.result = Error{failure.what()};
  }
  return nullptr;
}

// Runs `build` on a thread with an 8 MiB stack while the caller waits; the
// error is the fatal message.
Result<AppConfiguration> build_on_configuration_thread(const ConfigurationBuilder& build) {
  ConfigurationJob job{build, Error{}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failure = pthread_attr_setstacksize(&attributes, configuration_stack_size);
  pthread_t thread{};
  if (!failure) failure = pthread_create(&thread, &attributes, run_configuration_job, &job);
  pthread_attr_destroy(&attributes);
  if (failure)
    return Error{"failed to create the configuration thread with an 8 MiB stack: " + std::string(std::strerror(failure))};
  pthread_join(thread, nullptr);
  if (!job.result) return Error{"failed to create the configuration: " + job.result.error().message};
  return std::move(job.result);
}

// Stops the runtime and waits for its workers. If one is still busy when the
// wind-down time is over, the process ends here with `status`: nothing that
// the task holds may be destroyed under it, and the windows are gone already.
void stop_runtime(asio::thread_pool& runtime, int status) {
  runtime.stop();
  std::promise<void> joined;
  std::future<void> all_stopped = joined.get_future();
  std::thread joiner([&runtime, &joined] {
    runtime.join();
    joined.set_value();
  });
  if (all_stopped.wait_for(runtime_wind_down) == std::future_status::ready) {
    joiner.join();
    return;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// What the commands and callbacks of one hook call get: the application
// handle as event sink and window control, and the process's one state.
CommandContext shell_context(platform::App& app, const ServiceSettings& settings, ScanState& scan_state,
                             AuthState& auth_state) {
  return {
      .settings = settings,
      .app = [&app](std::string_view event, boost::json::value payload) { app.emit_event(event, payload); },
      .scan_state = scan_state,
      .auth_state = auth_state,
      .windows = {.show = [&app](std::string_view label) { app.show(label); },
                  .focus = [&app](std::string_view label) { app.focus(label); },
                  .close = [&app](std::string_view label) { app.close(label); },
                  .exit = [&app](int status) { app.exit(status); }},
  };
}

}  // namespace

platform::AssetSource embedded_pages() {
  // The platform hands the path already percent-decoded: the key is looked up as it is.
  return [](std::string_view path) -> std::optional<platform::Served> {
    const Asset* asset = find_asset(path);
    if (!asset) return std::nullopt;
    std::optional<std::string> bytes = decompress_asset(*asset);
    if (!bytes) return std::nullopt;
    return platform::Served{std::move(*bytes), std::string(asset->content_type)};
  };
}

void on_startup(platform::App& app) {
  // The deep-link subscription is the on_deep_link hook, which the platform
  // calls only after this one has run.
  if (app.has_window("splashscreen")) return;
  report("the start-up hook failed: there is no window \"splashscreen\"");
  app.exit(fatal_start_up_status);
}

int run_application(int argc, char** argv, const ConfigurationBuilder& build) {
  configure_allocator();
  // 1. The platform's application object takes its configuration when it is
  // created, so it is created at step 8 from what steps 2 to 7 prepare.
  // 2, 3. The managed state, for the life of the process.
  ScanState scan_state;
  AuthState auth_state;
  std::optional<AppConfiguration> configuration;
  std::optional<platform::App> app;
  // Declared after the app, so it stops, and drops its unfinished tasks,
  // while everything those tasks reach still exists.
  asio::thread_pool runtime;
  auto context = [&](platform::App& self) {
    return shell_context(self, configuration->services, scan_state, auth_state);
  };

  // 4-6. The single-instance hand-over, the deep-link delivery and both ways
  // of opening the system browser are the platform's; the program supplies
  // their callbacks, the start-up hook and the command dispatcher.
  platform::AppHooks hooks{
      .on_ready = on_startup,
      .on_command =
          [&](platform::App& self, platform::Invocation call) {
            dispatch_command(context(self), runtime.get_executor(), std::move(call));
          },
      .on_second_instance = [&](platform::App& self, std::vector<std::string> arguments,
                                std::string) { on_second_instance(context(self), arguments); },
      .on_deep_link = [&](platform::App& self, std::vector<std::string> urls) { on_deep_link(context(self), urls); },
      .on_log = report,
      // A scan's answer and progress have no page to go to any more; the
      // page loaded again starts from its first screen.
      .on_page_lost =
          [&](platform::App&, std::string_view window) {
            if (window == "main") cancel_scan(scan_state);
          },
  };

  // 7.
  Result<AppConfiguration> built = build_on_configuration_thread(build);
  if (!built) {
    report(built.error().message);
    return fatal_start_up_status;
  }
  configuration.emplace(std::move(*built));

  // 8.
  app.emplace(std::move(configuration->app), std::move(hooks));
  Result<int> status = app->run(argc, argv);
  if (!status) {
    report("failed to run the application: " + status.error().message);
    return fatal_start_up_status;
  }
  stop_runtime(runtime, *status);
  return *status;
}

}  // namespace pairsweep
