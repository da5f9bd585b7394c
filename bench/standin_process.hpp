#pragma once

// A pairsweep-standin process serving a generated drive, for the benchmarks:
// started with the given generator parameters, ended when this goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace pairsweep::bench {

class StandinProcess {
 public:
  // `port` "0" takes a free one.
  StandinProcess(const std::string& binary, const std::string& generator, const std::string& latency_ms,
                 const std::string& port = "0") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      execl(binary.c_str(), binary.c_str(), "--port", port.c_str(), "--generate", generator.c_str(), "--latency-ms",
            latency_ms.c_str(), "--threads", "4", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    std::string line;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipe_fds[0]);
    const std::string prefix = "listening ";
    if (!line.starts_with(prefix)) {
      stop();
      throw std::runtime_error("stand-in did not start: " + line);
    }
    base_url_ = line.substr(prefix.size());
  }
  ~StandinProcess() { stop(); }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  // e.g. "http://127.0.0.1:PORT"
  const std::string& base_url() const { return base_url_; }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string base_url_;
};

}  // namespace pairsweep::bench
