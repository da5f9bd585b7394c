#pragma once

// Helpers of the tests that start programs and wait on what they do.

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pairsweep::test {

struct Finished {
  int status = -1;  // 128 + signal when a signal ended it; -1 when it could not start
  std::string error_output;
};

// Runs `argv` (the program first) to its end in this process's environment,
// with `set` added or replaced and `unset` removed.
inline Finished run_program(std::vector<std::string> argv,
                            const std::vector<std::pair<std::string, std::string>>& set = {},
                            const std::vector<std::string>& unset = {}) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  gchar** environment = g_get_environ();
  for (const auto& [name, value] : set) environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
  for (const std::string& name : unset) environment = g_environ_unsetenv(environment, name.c_str());
  gchar* error_output = nullptr;
  gint wait_status = 0;
  Finished finished;
  if (g_spawn_sync(nullptr, pointers.data(), environment, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                   &error_output, &wait_status, nullptr)) {
    finished.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    finished.error_output = error_output;
  }
  g_free(error_output);
  g_strfreev(environment);
  return finished;
}

// The ceiling of every wait on a program: generous, so that only a program
// that never gets there ends a wait, however busy the machine is.
inline constexpr std::chrono::seconds patience{120};

// Asks `condition` every 50 ms until it holds or `limit` has passed; whether it held.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace pairsweep::test
