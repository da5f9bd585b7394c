// Starts the program several times and prints, from the X server's clock,
// how long after exec the splash window came up, when its artwork was on
// screen and when "main" was shown; then the median of each over the runs.
// Given several programs (builds to compare), it starts them in turn. With
// --compositor it runs a compositing manager (xcompmgr -n) meanwhile, as a
// desktop does, so that the transparent windows are composited:
//
//   pairsweep-bench-splash [--compositor] RUNS PROGRAM...
//   e.g. sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-splash --compositor 9 build/release/src/pairsweep
//
// Under run_isolated.sh all runs share one session bus, as a desktop's
// programs do; only the first start on it waits for the bus to start the
// accessibility bus, which a desktop session starts when it begins.
//
// "painted" is the first moment the splash window holds more than 100
// distinct colours (a blank or half-drawn window holds one or two), found by
// reading the window back every few milliseconds.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_runs.hpp"
#include "x_window_record.hpp"

namespace {

using pairsweep::bench::median;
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
  const pid_t child = pairsweep::bench::start_program(program);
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
  pairsweep::bench::end_program(child);
  return figures;
}

// xcompmgr, once it has taken the screen's compositing-manager selection.
std::optional<pid_t> start_compositor(Display* display) {
  const pid_t compositor = pairsweep::bench::start_program("/usr/bin/xcompmgr", "-n");
  const Atom selection = XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(display))).c_str(), False);
  const auto limit = std::chrono::steady_clock::now() + run_limit;
  while (std::chrono::steady_clock::now() < limit) {
    if (XGetSelectionOwner(display, selection) != None) return compositor;
    if (waitpid(compositor, nullptr, WNOHANG) == compositor) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pairsweep::bench::end_program(compositor);
  return std::nullopt;
}

struct Series {
  const char* program;
  std::vector<double> mapped;
  std::vector<double> painted;
  std::vector<double> shown;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows as they come, also into a file
  const bool composited = argc > 1 && std::string_view(argv[1]) == "--compositor";
  const int first = composited ? 2 : 1;
  if (argc < first + 2 || std::string_view(argv[first]).starts_with("--")) {
    std::fprintf(stderr, "usage: pairsweep-bench-splash [--compositor] RUNS PROGRAM...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[first]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pairsweep-bench-splash: no X display\n");
    return 1;
  }
  std::optional<pid_t> compositor;
  if (composited && !(compositor = start_compositor(display))) {
    std::fprintf(stderr, "pairsweep-bench-splash: xcompmgr did not start (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  std::vector<Series> all;
  for (int program = first + 1; program < argc; ++program) all.push_back({argv[program], {}, {}, {}});
  std::printf("%s, load average at start: %s\n", composited ? "with a compositor" : "without a compositor",
              pairsweep::bench::load_average().c_str());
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
  if (compositor) pairsweep::bench::end_program(*compositor);
  XCloseDisplay(display);
  std::printf("load average at end: %s\n", pairsweep::bench::load_average().c_str());
  for (const Series& series : all)
    if (!series.mapped.empty())
      std::printf("median splash_mapped_ms=%.0f splash_painted_ms=%.0f main_shown_ms=%.0f runs=%zu %s\n",
                  median(series.mapped), median(series.painted), median(series.shown), series.mapped.size(),
                  series.program);
  return 0;
}
