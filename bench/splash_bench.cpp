// Starts the program several times and prints, from the X server's clock,
// how long after exec the splash window came up, when its artwork was on
// screen and when "main" was shown; then the median of each over the runs.
// Given several programs (builds to compare), it starts them in turn:
//
//   pairsweep-bench-splash RUNS PROGRAM...
//   e.g. xvfb-run -a sh tests/run_isolated.sh build/release/bench/pairsweep-bench-splash 9 build/release/src/pairsweep
//
// "painted" is the first moment the splash window holds more than 100
// distinct colours (a blank or half-drawn window holds one or two), found by
// reading the window back every few milliseconds.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "x_window_record.hpp"

namespace {

using pairsweep::test::first_event;
using pairsweep::test::WindowEvent;
using pairsweep::test::XWindowRecord;

constexpr int splash_width = 400;
constexpr int splash_height = 225;
constexpr std::chrono::seconds run_limit{60};

struct Figures {
  double mapped_ms = 0;
  double painted_ms = 0;
  double main_shown_ms = 0;
};

std::size_t colours_of(Display* display, Window window) {
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the window may be gone
  XImage* image = XGetImage(display, window, 0, 0, splash_width, splash_height, AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!image) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2) colours.insert(XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  return colours.size();
}

std::optional<Figures> run_once(const char* program, Display* display) {
  const XWindowRecord record;
  const std::uint32_t exec_ms = record.server_now();
  const pid_t child = fork();
  if (child == 0) {
    // The program's own messages would bury the figures.
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<Figures> figures;
  std::optional<std::uint32_t> painted_ms;
  const auto limit = std::chrono::steady_clock::now() + run_limit;
  while (std::chrono::steady_clock::now() < limit) {
    const std::vector<WindowEvent> events = record.events();
    const std::optional<WindowEvent> splash = first_event(events, WindowEvent::mapped, splash_width, splash_height);
    if (splash && !painted_ms && colours_of(display, splash->window) > 100) painted_ms = record.server_now();
    const std::optional<WindowEvent> main = first_event(events, WindowEvent::mapped, 1000, 700);
    if (splash && main) {
      figures = Figures{.mapped_ms = double(splash->server_ms - exec_ms),
                        .painted_ms = painted_ms ? double(*painted_ms - exec_ms) : -1,
                        .main_shown_ms = double(main->server_ms - exec_ms)};
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return figures;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
  const char* program;
  std::vector<double> mapped;
  std::vector<double> painted;
  std::vector<double> shown;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pairsweep-bench-splash RUNS PROGRAM...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pairsweep-bench-splash: no X display\n");
    return 1;
  }
  std::vector<Series> all;
  for (int program = 2; program < argc; ++program) all.push_back({argv[program], {}, {}, {}});
  std::printf("run  splash_mapped_ms  splash_painted_ms  main_shown_ms  (from exec)  program\n");
  // Taking turns, the programs see the same machine, however busy it is.
  for (int run = 1; run <= runs; ++run)
    for (Series& series : all) {
      const std::optional<Figures> figures = run_once(series.program, display);
      if (!figures) {
        std::printf("%3d  no hand-over within %lld s  %s\n", run, static_cast<long long>(run_limit.count()),
                    series.program);
        continue;
      }
      std::printf("%3d  %16.0f  %17.0f  %13.0f  %s\n", run, figures->mapped_ms, figures->painted_ms,
                  figures->main_shown_ms, series.program);
      series.mapped.push_back(figures->mapped_ms);
      series.painted.push_back(figures->painted_ms);
      series.shown.push_back(figures->main_shown_ms);
    }
  XCloseDisplay(display);
  for (const Series& series : all)
    if (!series.mapped.empty())
      std::printf("median splash_mapped_ms=%.0f splash_painted_ms=%.0f main_shown_ms=%.0f runs=%zu %s\n",
                  median(series.mapped), median(series.painted), median(series.shown), series.mapped.size(),
                  series.program);
  return 0;
}
