// A window whose page process ends, with the real web view: the window loads
// its page again, says why in one line, and the answer to a call of the gone
// page never reaches the page loaded after it, which numbers its calls anew.

#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "event_loop_access.hpp"
#include "platform/webview_app.hpp"
#include "test_environment.hpp"

namespace pairsweep::platform {
namespace {

namespace json = boost::json;
using test::view_showing;

constexpr std::string_view page_url = "app://localhost/restart.html";

// Asks for "held" at once and reports what it got.
constexpr const char* restart_page = R"html(<!doctype html><meta charset="utf-8"><script>
const api = window.__PAIRSWEEP__;
api.invoke('held').then((value) => api.invoke('report', { value }),
                        (error) => api.invoke('report', { error: String(error) }));
</script>)html";

struct RestartRun {
  int status = -1;
  json::object report;  // what the page loaded again got for its "held"
  std::vector<std::string> lost;  // the windows whose page was lost, in order
  std::vector<std::string> log;
};

RestartRun run_restart_session() {
  RestartRun run;
  std::optional<Reply> first_held;
  guint limit = 0;
  App app(
      AppConfig{
          .identifier = test::test_identifier,
          .name = "Pairsweep platform test",
          .windows = {WindowSettings{.label = "restarting", .description = "the test window", .url = "/restart.html"}},
          .assets = [](std::string_view path) -> std::optional<Served> {
            if (path == "/restart.html") return Served{restart_page, "text/html"};
            return std::nullopt;
          },
      },
      AppHooks{
          .on_ready = [&](App& ready) { limit = test::exit_after(ready, test::session_limit_ms, test::session_failed); },
          .on_command =
              [&](App& self, Invocation call) {
                if (call.command == "report") {
                  run.report = call.args;
                  call.reply.ok(nullptr);
                  self.exit(0);
                } else if (!first_held) {
                  // The first page's call stays unanswered while its process ends.
                  first_held.emplace(std::move(call.reply));
                  post_to_main([] { webkit_web_view_terminate_web_process(view_showing(page_url)); });
                } else {
                  // The same id in the page loaded again. The first page's answer is large
                  // enough to go to the page directly, and goes first.
                  first_held->ok(json::object{{"stale", std::string(2 << 20, 'x')}});
                  call.reply.ok(json::object{{"fresh", true}});
                }
              },
          .on_log = [&](std::string_view line) { run.log.emplace_back(line); },
          .on_page_lost = [&](App&, std::string_view window) { run.lost.emplace_back(window); },
      });
  Result<int> status = app.run(0, nullptr);
  test::remove_source(limit);
  run.status = status ? *status : -1;
  return run;
}

TEST(PageProcess, TheWindowLoadsItsPageAgainAndTheGonePagesAnswerGoesNowhere) {
  const RestartRun run = run_restart_session();
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.lost, std::vector<std::string>{"restarting"});
  EXPECT_EQ(run.log,
            std::vector<std::string>{"the test window's page process was ended through the API; loading its page again"});
  EXPECT_EQ(json::serialize(run.report).substr(0, 100), R"({"value":{"fresh":true}})");
}

}  // namespace
}  // namespace pairsweep::platform
