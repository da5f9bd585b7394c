// Starts the program signed in, again and again, and prints what its
// processes hold at the home screen: the PSS (each shared page split among
// the processes that map it) and the private dirty memory (pages that the
// process wrote itself: its heaps, caches, relocated library data) of the
// program, its web process and its network process, and their sums; then
// the median of each over the runs. Given several programs (builds to compare),
// it starts them in turn, so that each sees the same machine:
//
//   pairsweep-bench-home-memory [--any-page] RUNS PROGRAM...
//   e.g. sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-home-memory 5 build/release/src/pairsweep
//
// run_isolated.sh gives it a private keyring, where it stores a session that
// the stand-in (run in this process, on the port of the built-in stand-in
// settings) accepts, so every start is signed in. A run is measured once the
// main window has been shown and the program has read the drive with that
// session, and the home screen has then had `settle` to draw and collect.
// With --any-page the drive read is not awaited: for programs that are not
// this application, such as pairsweep-bench-webkit-floor.
//
// PSS depends on what else runs: a library page that another program maps
// too counts half, so another WebKit program on the machine lowers it. The
// private dirty memory does not depend on that.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_memory.hpp"
#include "program_runs.hpp"
#include "sandbox/drive.hpp"
#include "sandbox/standin_server.hpp"
#include "shell/session_store.hpp"
#include "x_window_record.hpp"

namespace {

using namespace pairsweep;
using bench::median;
using test::first_event;
using test::WindowEvent;
using test::XWindowRecord;

constexpr std::uint16_t standin_port = 53682;  // config/standin-settings.json
constexpr std::chrono::seconds run_limit{60};
constexpr std::chrono::seconds settle{10};
constexpr int main_width = 1000;
constexpr int main_height = 700;

using Figures = test::ProgramMemory;

bool drive_read_with(const sandbox::StandinServer& standin, const std::string& token,
                     std::chrono::steady_clock::time_point limit) {
  return standin.wait_until(
      [&](const std::vector<sandbox::RequestRecord>&, const std::vector<sandbox::RequestRecord>& ended) {
        for (const sandbox::RequestRecord& request : ended)
          if (request.target == "/v1.0/me/drive" && request.authorization == "Bearer " + token &&
              request.status == 200)
            return true;
        return false;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()));
}

std::optional<Figures> run_once(const char* program, sandbox::StandinServer& standin, const std::string& token,
                                bool signed_in) {
  standin.clear_log();
  const XWindowRecord record;
  const pid_t child = bench::start_program(program);
  const auto limit = std::chrono::steady_clock::now() + run_limit;
  bool main_shown = false;
  while (!main_shown && std::chrono::steady_clock::now() < limit) {
    main_shown = first_event(record.events(), WindowEvent::mapped, main_width, main_height).has_value();
    if (!main_shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::optional<Figures> figures;
  if (main_shown && (!signed_in || drive_read_with(standin, token, limit))) {
    std::this_thread::sleep_for(settle);
    figures = test::program_memory(child);
  }
  bench::end_program(child);
  return figures;
}

struct Series {
  const char* program;
  std::vector<Figures> runs;
};

void print_row(const std::string& label, const Figures& f, const char* program) {
  std::printf("%-6s %27.0f %5.0f %8.0f %5.0f  | %21.0f %5.0f %8.0f %5.0f  %s\n", label.c_str(), f.program.pss_mb,
              f.web.pss_mb, f.network.pss_mb, f.sum().pss_mb, f.program.dirty_mb, f.web.dirty_mb, f.network.dirty_mb,
              f.sum().dirty_mb, program);
}

Figures medians(const std::vector<Figures>& runs) {
  const auto of = [&](auto part) {
    std::vector<double> pss;
    std::vector<double> dirty;
    for (const Figures& run : runs) {
      pss.push_back(part(run).pss_mb);
      dirty.push_back(part(run).dirty_mb);
    }
    return test::ProcessMemory{.pss_mb = median(pss), .dirty_mb = median(dirty)};
  };
  return {.program = of([](const Figures& f) { return f.program; }),
          .web = of([](const Figures& f) { return f.web; }),
          .network = of([](const Figures& f) { return f.network; })};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows as they come, also into a file
  const bool any_page = argc > 1 && std::string_view(argv[1]) == "--any-page";
  const int first = any_page ? 2 : 1;
  if (argc < first + 2 || std::string_view(argv[first]).starts_with("--")) {
    std::fprintf(stderr, "usage: pairsweep-bench-home-memory [--any-page] RUNS PROGRAM...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[first]));
  sandbox::StandinOptions options{.port = standin_port};
  const std::string token = options.token;
  sandbox::StandinServer standin(sandbox::load_fixture_file(PAIRSWEEP_SAMPLE_DRIVE), std::move(options));
  const Result<bool> saved = save_session(user_session_store(), {token, "bench-refresh-token", "personal"});
  if (!saved || !*saved) {
    std::fprintf(stderr, "pairsweep-bench-home-memory: the session could not be stored: run under tests/run_isolated.sh\n");
    return 1;
  }
  std::vector<Series> all;
  for (int program = first + 1; program < argc; ++program) all.push_back({argv[program], {}});
  std::printf("load average at start: %s\n", bench::load_average().c_str());
  std::printf("at the home screen, MB:  PSS program   web  network   sum  |  private dirty program   web  network   sum\n");
  for (int run = 1; run <= runs; ++run)
    for (Series& series : all) {
      const std::optional<Figures> figures = run_once(series.program, standin, token, !any_page);
      if (!figures) {
        std::printf("%3d     no %s within %lld s  %s\n", run, any_page ? "main window" : "signed-in home screen",
                    static_cast<long long>(run_limit.count()), series.program);
        continue;
      }
      print_row(std::to_string(run), *figures, series.program);
      series.runs.push_back(*figures);
    }
  std::printf("load average at end: %s\n", bench::load_average().c_str());
  for (const Series& series : all)
    if (!series.runs.empty()) print_row("median", medians(series.runs), series.program);
  return 0;
}
