// The real web view under a real display (Xvfb) and session bus. Each fixture
// runs the application once and its tests read what that run recorded.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "event_loop_access.hpp"
#include "program_runs.hpp"
#include "platform/webview_app.hpp"
#include "test_environment.hpp"
#include "test_pages.hpp"

namespace pairsweep::platform {
namespace {

namespace json = boost::json;
using test::exit_after;
using test::opened_urls;
using test::remove_source;
using test::session_failed;
using test::session_limit_ms;
using test::view_showing;  // tests reach GTK directly to play the user


AssetSource test_assets() {
  static const std::map<std::string, Served, std::less<>> assets = {
      {"/alpha.html", {test::alpha_page, "text/html"}},
      {"/beta.html", {test::beta_page, "text/html"}},
      {"/persist.html", {test::persist_page, "text/html"}},
      {"/module.js", {"window.moduleRan = true;", "text/javascript"}},
      {"/data file.json", {R"({"spaced":true})", "application/json"}},
      {"/picture.svg", {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", "image/svg+xml"}},
  };
  return [](std::string_view path) -> std::optional<Served> {
    const auto found = assets.find(path);
    return found == assets.end() ? std::nullopt : std::optional(found->second);
  };
}

void click(WebKitWebView* view, const json::value& point, GdkModifierType modifiers) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  const auto x = static_cast<gint>(point.at("x").to_number<double>());
  const auto y = static_cast<gint>(point.at("y").to_number<double>());
  gdk_test_simulate_button(window, x, y, 1, modifiers, GDK_BUTTON_PRESS);
  gdk_test_simulate_button(window, x, y, 1, modifiers, GDK_BUTTON_RELEASE);
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

bool all_opened(const std::vector<std::string>& expected) {
  const std::vector<std::string> urls = opened_urls();
  return std::ranges::all_of(expected, [&](const std::string& url) { return contains(urls, url); });
}

// The stand-in browser is a process of its own, started when the link is opened.
std::vector<std::string> opened_urls_after_waiting(const std::vector<std::string>& expected) {
  pairsweep::test::wait_until([&] { return all_opened(expected); }, pairsweep::test::patience);
  return opened_urls();
}

// ---------------------------------------------------------------------------
// Two windows of the app origin exercise the bridge; at the end a foreign
// page is loaded into one of them.

struct BridgeRun {
  int status = -1;
  json::object report;        // what the alpha page saw
  json::object beta_saw;      // what the hidden beta page saw
  std::vector<std::string> calls;  // "window:command" for every command the handler got
  std::string foreign_title;
};

BridgeRun run_bridge_session() {
  BridgeRun run;
  bool beta_listening = false;
  std::vector<std::jthread> workers;
  guint limit = 0;
  guint finish = 0;

  App app(
      AppConfig{
          .identifier = test::test_identifier,
          .name = "Pairsweep platform test",
          .version = "1.2.3",
          .url_scheme = test::test_url_scheme,
          .windows =
              {
                  WindowSettings{.label = "alpha",
                             .url = "/alpha.html",
                             .width = 400,
                             .height = 225,
                             .decorated = false,
                             .transparent = true,
                             .always_on_top = true,
                             .resizable = false,
                             .permissions = {{"minimize", "emit", "openUrl"}}},
                  WindowSettings{.label = "beta", .url = "beta.html", .visible = false},
              },
          .assets = test_assets(),
      },
      AppHooks{
          .on_ready = [&](App& ready) { limit = exit_after(ready, session_limit_ms, session_failed); },
          .on_command =
              [&](App& self, Invocation call) {
                run.calls.push_back(call.window + ":" + call.command);
                const std::string& name = call.command;
                if (name == "echo") {
                  workers.emplace_back([args = std::move(call.args), reply = std::move(call.reply)]() mutable {
                    reply.ok(args);
                  });
                } else if (name == "large") {
                  workers.emplace_back([count = call.args.at("count").to_number<int>(), reply = std::move(call.reply)]() mutable {
                    json::array items;
                    for (int n = 0; n < count; ++n)
                      items.push_back({{"n", n}, {"text", "h\u00e9llo \"q\" </script> \u2028 \\ " + std::to_string(n)}});
                    reply.ok(json::object{{"items", std::move(items)}});
                  });
                } else if (name == "fail") {
                  call.reply.err("it broke: \"quoted\" </script>");
                } else if (name == "drop") {
                  workers.emplace_back([reply = std::move(call.reply)] {});
                } else if (name == "twice") {
                  call.reply.ok(1);
                  call.reply.ok(2);
                  call.reply.err("late");
                } else if (name == "emit_native") {
                  workers.emplace_back([&self, reply = std::move(call.reply)]() mutable {
                    self.emit_event("native-event", {{"n", 7}, {"text", "\u00fc </script> \u2028"}});
                    reply.ok(nullptr);
                  });
                } else if (name == "beta_ready") {
                  beta_listening = true;
                  call.reply.ok(nullptr);
                } else if (name == "beta_listening") {
                  call.reply.ok(beta_listening);
                } else if (name == "beta_saw") {
                  run.beta_saw = call.args;
                  call.reply.ok(nullptr);
                } else if (name == "click_links") {
                  WebKitWebView* view = view_showing("app://localhost/alpha.html");
                  click(view, call.args.at("ctrl"), GDK_CONTROL_MASK);
                  click(view, call.args.at("blank"), GdkModifierType(0));
                  call.reply.ok(nullptr);
                } else if (name == "links_opened") {
                  call.reply.ok(all_opened({"https://example.com/ctrl-clicked", "https://example.com/blank"}));
                } else if (name == "report") {
                  run.report = call.args;
                  call.reply.ok(nullptr);
                  WebKitWebView* beta = view_showing("app://localhost/beta.html");
                  g_signal_connect(beta, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer title) {
                                     *static_cast<std::string*>(title) = webkit_web_view_get_title(view);
                                   }),
                                   &run.foreign_title);
                  webkit_web_view_load_html(beta, test::foreign_page, "https://foreign.example/");
                  finish = exit_after(self, 1000, 0);  // time for any stray call to arrive
                } else {
                  call.reply.err("unknown command " + name);
                }
              },
      });
  Result<int> status = app.run(0, nullptr);
  remove_source(limit);
  remove_source(finish);
  workers.clear();  // joined while the app they call still exists
  run.status = status ? *status : -1;
  return run;
}

const BridgeRun& bridge_run() {
  static const BridgeRun run = run_bridge_session();
  return run;
}

class WebViewBridge : public testing::Test {
 protected:
  static void SetUpTestSuite() { run = &bridge_run(); }
  static const json::value& seen(std::string_view key) { return run->report.at(key); }
  static json::value fulfilled(json::value value) { return {{"ok", true}, {"value", std::move(value)}}; }
  static json::value rejected(std::string_view error) { return {{"ok", false}, {"error", error}}; }

  static inline const BridgeRun* run = nullptr;
};

TEST_F(WebViewBridge, RunEndsThroughExitWithoutCrashingThePage) {
  EXPECT_EQ(run->status, 0) << "the page did not finish in time";
  EXPECT_FALSE(run->report.contains("crashed")) << run->report;
}

TEST_F(WebViewBridge, CommandsAnswerOnceFromAnyThread) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_EQ(seen("echo"), fulfilled(json::parse(R"({"text":"h\u00e9llo \"q\"","list":[1,2.5,{"nested":null}]})")));
  EXPECT_EQ(seen("noArgs"), fulfilled(json::object{}));
  EXPECT_EQ(seen("fail"), rejected("it broke: \"quoted\" </script>"));
  EXPECT_EQ(seen("drop"), rejected(unanswered_message));
  EXPECT_EQ(seen("twice"), fulfilled(1));
  EXPECT_EQ(seen("arrayArgs"), rejected("the arguments of echo must be a JSON object"));
  EXPECT_EQ(seen("large"), json::parse(R"([{"count":30000,"same":true},{"count":40000,"same":true}])"));
  EXPECT_EQ(std::ranges::count(run->calls, "alpha:echo"), 2) << "refused arguments reached the handler";
}

TEST_F(WebViewBridge, FramesAndPagesOfOtherOriginsCannotCallCommands) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_FALSE(std::ranges::any_of(run->calls, [](const std::string& call) { return call.ends_with(":forbidden"); }));
  const json::array& frames = seen("frames").as_array();
  ASSERT_EQ(frames.size(), 2u) << frames;
  for (const json::value& frame : frames) {
    EXPECT_EQ(frame.at("api"), "undefined") << frame;
    EXPECT_EQ(frame.at("handler"), "undefined") << frame;
    EXPECT_EQ(frame.at("parentApi"), "blocked") << frame;
    EXPECT_EQ(frame.at("parentEvent"), "blocked") << frame;
  }
  EXPECT_EQ(run->foreign_title, "foreign:undefined:undefined");
}

TEST_F(WebViewBridge, EventsReachEveryPageAndListenersCanLeave) {
  ASSERT_FALSE(run->report.empty());
  const json::value expected_native = {{"event", "native-event"},
                                       {"payload", {{"n", 7}, {"text", "\u00fc </script> \u2028"}}}};
  EXPECT_EQ(seen("nativeEvents"), json::array({expected_native}));
  EXPECT_EQ(seen("emit"), fulfilled(nullptr));
  EXPECT_EQ(seen("selfHeard"), json::array({{{"from", "alpha"}}}));
  ASSERT_FALSE(run->beta_saw.empty()) << "the hidden window did not hear the page's event";
  EXPECT_EQ(run->beta_saw.at("payload"), json::value({{"from", "alpha"}}));
}

TEST_F(WebViewBridge, PageOperationsNeedTheWindowsPermission) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_EQ(seen("minimize"), fulfilled(nullptr));
  EXPECT_EQ(seen("toggleMaximize"), rejected("toggleMaximize is not allowed"));
  ASSERT_FALSE(run->beta_saw.empty());
  const json::value& refused = run->beta_saw.at("refused");
  EXPECT_EQ(refused.at("minimize"), rejected("minimize is not allowed"));
  EXPECT_EQ(refused.at("emit"), rejected("emit is not allowed"));
  EXPECT_EQ(refused.at("openUrl"), rejected("openUrl is not allowed"));
}

TEST_F(WebViewBridge, OnlyWebMailAndPhoneAddressesOpenInTheBrowser) {
  ASSERT_FALSE(run->report.empty());
  const json::object& open = seen("open").as_object();
  EXPECT_EQ(open.at("file:///etc/passwd"), rejected("opening file:///etc/passwd is not allowed"));
  EXPECT_EQ(open.at("javascript:alert(1)"), rejected("opening javascript:alert(1) is not allowed"));
  EXPECT_EQ(open.at("ftp://example.com/x"), rejected("opening ftp://example.com/x is not allowed"));
  EXPECT_EQ(open.at("https://example.com/opened"), fulfilled(nullptr));
  EXPECT_EQ(open.at("mailto:someone@example.com"), fulfilled(nullptr));

  const std::vector<std::string> urls =
      opened_urls_after_waiting({"https://example.com/opened", "mailto:someone@example.com"});
  EXPECT_TRUE(contains(urls, "https://example.com/opened"));
  EXPECT_TRUE(contains(urls, "mailto:someone@example.com"));
  // The record is the whole suite's: other fixtures open web and mail addresses too.
  for (const std::string& url : urls)
    for (const char* refused : {"file:", "javascript:", "ftp:"}) EXPECT_FALSE(url.starts_with(refused)) << url;
}

TEST_F(WebViewBridge, ClickedLinksWithCtrlOrTargetBlankOpenOutsideTheWindow) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_EQ(seen("location"), "app://localhost/alpha.html");
  const std::vector<std::string> urls =
      opened_urls_after_waiting({"https://example.com/ctrl-clicked", "https://example.com/blank"});
  EXPECT_TRUE(contains(urls, "https://example.com/ctrl-clicked"));
  EXPECT_TRUE(contains(urls, "https://example.com/blank"));
}

TEST_F(WebViewBridge, AssetsServedWithTheirTypeAndEverythingElseIs404) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_EQ(seen("moduleRan"), true);
  const json::value& assets = seen("assets");
  EXPECT_EQ(assets.at("module"),
            json::value({{"status", 200}, {"type", "text/javascript"}, {"body", "window.moduleRan = true;"}}));
  EXPECT_EQ(assets.at("spaced"),
            json::value({{"status", 200}, {"type", "application/json"}, {"body", R"({"spaced":true})"}}));
  EXPECT_EQ(assets.at("svg").at("type"), "image/svg+xml");
  EXPECT_EQ(assets.at("missing").at("status"), 404);
  EXPECT_EQ(assets.at("badEscape").at("status"), 404);
  EXPECT_EQ(assets.at("ownHost"), "loaded");
  EXPECT_EQ(assets.at("otherHost"), "refused") << "another host of the scheme is another origin";
}

TEST_F(WebViewBridge, FixedSizeWindowShowsThePageAtItsSize) {
  ASSERT_FALSE(run->report.empty());
  EXPECT_EQ(seen("size"), json::array({400, 225}));
}

// ---------------------------------------------------------------------------
// A start with a deep link, a later start handing over, storage kept from
// the previous run, and queued close and exit.

struct HandOverRun {
  int status = -1;
  std::vector<std::vector<std::string>> deep_links;
  std::vector<std::string> second_args;
  std::string second_cwd;
  int second_start_status = -1;
  json::value stored;
  bool lookup_right = false;
  bool open_right_after_close = false;
  bool gone_later = false;
};

std::string own_executable() {
  gchar* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string executable = path;
  g_free(path);
  return executable;
}

HandOverRun run_hand_over_session() {
  HandOverRun run;
  guint limit = 0;
  bool stored = false;
  bool second_done = false;
  auto finish_when_done = [&](App& app) {
    if (!stored || !second_done) return;
    app.close("gamma");
    run.open_right_after_close = app.has_window("gamma");
    struct Check {
      App* app;
      HandOverRun* run;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
          auto* check = static_cast<Check*>(data);
          check->run->gone_later = !check->app->has_window("gamma");
          check->app->exit(3);
          return G_SOURCE_REMOVE;
        },
        new Check{&app, &run}, [](gpointer data) { delete static_cast<Check*>(data); });
  };

  App app(
      AppConfig{
          .identifier = test::test_identifier,
          .url_scheme = test::test_url_scheme,
          .windows = {WindowSettings{.label = "gamma", .url = "/persist.html", .width = 300, .height = 200},
                      WindowSettings{.label = "delta", .url = "/persist.html", .visible = false}},
          .assets = test_assets(),
      },
      AppHooks{
          .on_ready =
              [&](App& self) {
                limit = exit_after(self, session_limit_ms, session_failed);
                run.lookup_right = self.has_window("gamma") && self.has_window("delta") && !self.has_window("main");
                GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
                g_subprocess_launcher_setenv(launcher, test::second_start_variable, "1", TRUE);
                g_subprocess_launcher_set_cwd(launcher, test::test_root().c_str());
                const std::string executable = own_executable();
                GSubprocess* second = g_subprocess_launcher_spawn(launcher, nullptr, executable.c_str(), "again",
                                                                  "quenterby-test://second?code=2", nullptr);
                g_object_unref(launcher);
                struct Wait {
                  App* app;
                  HandOverRun* run;
                  bool* done;
                  std::function<void(App&)> finish;
                };
                g_subprocess_wait_async(
                    second, nullptr,
                    [](GObject* process, GAsyncResult* result, gpointer data) {
                      std::unique_ptr<Wait> wait(static_cast<Wait*>(data));
                      g_subprocess_wait_finish(G_SUBPROCESS(process), result, nullptr);
                      wait->run->second_start_status = g_subprocess_get_if_exited(G_SUBPROCESS(process))
                                                           ? g_subprocess_get_exit_status(G_SUBPROCESS(process))
                                                           : -1;
                      g_object_unref(process);
                      *wait->done = true;
                      wait->finish(*wait->app);
                    },
                    new Wait{&self, &run, &second_done, finish_when_done});
              },
          .on_command =
              [&](App& self, Invocation call) {
                if (call.command == "stored" && call.window == "gamma") {
                  run.stored = call.args.at("value");
                  stored = true;
                  finish_when_done(self);
                }
                call.reply.ok(nullptr);
              },
          .on_second_instance =
              [&](App&, std::vector<std::string> args, std::string cwd) {
                run.second_args = std::move(args);
                run.second_cwd = std::move(cwd);
              },
          .on_deep_link = [&](App&, std::vector<std::string> urls) { run.deep_links.push_back(std::move(urls)); },
      });
  std::string program = own_executable();
  std::string link = "quenterby-test://first?code=1&state=s";
  char* argv[] = {program.data(), link.data(), nullptr};
  Result<int> status = app.run(2, argv);
  remove_source(limit);
  run.status = status ? *status : -1;
  return run;
}

class SingleInstance : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    bridge_run();  // its page stored a value under the same identifier
    if (!test::let_web_processes_end(test::session_limit_ms)) ADD_FAILURE() << "the first run's web processes did not end";
    static const HandOverRun recorded = run_hand_over_session();
    run = &recorded;
  }

  static inline const HandOverRun* run = nullptr;
};

TEST_F(SingleInstance, LaterStartHandsOverArgumentsAndWorkingFolderThenEndsWithZero) {
  EXPECT_EQ(run->second_start_status, 0);
  EXPECT_EQ(run->second_args,
            (std::vector<std::string>{own_executable(), "again", "quenterby-test://second?code=2"}));
  EXPECT_EQ(run->second_cwd, test::test_root());
}

TEST_F(SingleInstance, StartUpLinkOfTheSchemeIsDeliveredOnce) {
  EXPECT_EQ(run->deep_links, (std::vector<std::vector<std::string>>{{"quenterby-test://first?code=1&state=s"}}));
}

TEST_F(SingleInstance, WindowsAreFoundByLabelAndCloseAndExitAreQueued) {
  EXPECT_TRUE(run->lookup_right);
  EXPECT_TRUE(run->open_right_after_close);
  EXPECT_TRUE(run->gone_later);
  EXPECT_EQ(run->status, 3);
}

TEST_F(SingleInstance, PageStorageOutlivesTheRun) { EXPECT_EQ(run->stored, "kept"); }

}  // namespace
}  // namespace pairsweep::platform
