#pragma once

// What the benchmarks that start the real program share: starting and ending
// it, the machine's load and the median of a series of runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace pairsweep::bench {

// Starts `program` with at most one argument, its own output thrown away:
// it would bury the figures.
inline pid_t start_program(const char* program, const char* argument = nullptr) {
  const pid_t child = fork();
  if (child == 0) {
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execl(program, program, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

inline void end_program(pid_t child) {
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}

// The 1, 5 and 15 minute load averages: figures taken on a busy machine say so.
inline std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace pairsweep::bench
