// The least a window of this platform layer holds: the program's own web
// view set-up (web context, view settings, page API, transparent 1000 x 700
// window) showing a page of one line, without the application. What
// pairsweep-bench-home-memory --any-page measures of it is the floor under
// the program's figures on the same machine:
//
//   sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-home-memory --any-page 3 build/release/bench/pairsweep-bench-webkit-floor

#include <cstdio>

#include "platform/webview_app.hpp"

int main(int argc, char** argv) {
  using namespace pairsweep::platform;
  AppConfig config{
      .identifier = "com.quenterby.pairsweep.floor",
      .name = "Pairsweep WebKit floor",
      .version = "1.0.0",
      .url_scheme = "quenterby-pairsweep-floor",
      .windows = {WindowSettings{.label = "main",
                                 .url = "/index.html",
                                 .width = 1000,
                                 .height = 700,
                                 .decorated = false,
                                 .transparent = true}},
      .assets = [](std::string_view path) -> std::optional<Served> {
        if (path != "/index.html") return std::nullopt;
        return Served{"<!doctype html><html><body><p>Quenterby Pairsweep</p></body></html>", "text/html"};
      },
  };
  App app(std::move(config), {});
  const pairsweep::Result<int> status = app.run(argc, argv);
  if (!status) {
    std::fprintf(stderr, "pairsweep-bench-webkit-floor: %s\n", status.error().message.c_str());
    return 1;
  }
  return *status;
}
