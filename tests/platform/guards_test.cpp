// The guard rails of the real web view: the window keeps its page whatever a
// click in it or in a frame of another origin asks for, nothing is
// downloaded, and the pages carry their content policy. A web server of the
// test's own plays the outside world; the user clicks through GDK.

#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "event_loop_access.hpp"
#include "platform/content_policy.hpp"
#include "platform/webview_app.hpp"
#include "program_runs.hpp"
#include "test_environment.hpp"
#include "test_pages.hpp"

namespace pairsweep::platform {
namespace {

namespace json = boost::json;
using pairsweep::test::patience;
using pairsweep::test::wait_until;
using test::on_main;
using test::view_showing;

constexpr std::string_view page_url = "app://localhost/guard.html";

std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// The outside world on loopback, answering on the event loop.
class WebServer {
 public:
  WebServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, answer, this, nullptr);
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    origin_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~WebServer() { g_object_unref(server_); }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  const std::string& origin() const { return origin_; }

 private:
  static void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    const std::string_view asked = path;
    std::string type = "text/html";
    std::string body = "<!doctype html><p>outside</p>";
    if (asked == "/frame.html") {
      body = test::navigating_frame_page;
    } else if (asked == "/attachment.pdf") {
      type = "application/pdf";
      body = "%PDF-1.4\n%%EOF\n";
      soup_message_headers_replace(headers, "Content-Disposition", "attachment; filename=\"Report.pdf\"");
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
  }

  SoupServer* server_;
  std::string origin_;
};

struct GuardRun {
  std::string failure;  // of the step that ended the run early
  json::object ready;   // what the page saw of itself
  json::object report;  // asked for at the end
  std::vector<std::string> log;
  std::vector<std::string> opened;
  int downloads_started = 0;
  int downloads_ended = 0;
  std::vector<std::string> files_in_home;
  std::string served_policy;
  std::string origin;
};

void click(const json::value& point) {
  on_main<int>([point] {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_showing(page_url)));
    const auto x = static_cast<gint>(point.at("x").to_number<double>());
    const auto y = static_cast<gint>(point.at("y").to_number<double>());
    gdk_test_simulate_button(window, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    return 0;
  });
}

json::value offset(const json::value& corner, int dx, int dy) {
  return {{"x", corner.at("x").to_number<double>() + dx}, {"y", corner.at("y").to_number<double>() + dy}};
}

bool logged(GuardRun& run, std::string_view line) {
  return on_main<bool>([&run, line] { return std::ranges::find(run.log, line) != run.log.end(); });
}

bool opened(std::string_view url) {
  const std::vector<std::string> urls = test::opened_urls();
  return std::ranges::find(urls, url) != urls.end();
}

void play_the_user(App& app, GuardRun& run) {
  auto fail = [&](std::string step) {
    run.failure = std::move(step);
    app.exit(1);
  };
  auto ready = [&] { return on_main<bool>([&run] { return !run.ready.empty(); }); };
  if (!wait_until(ready, patience)) return fail("the page did not load");
  const json::object& page = run.ready;
  const std::string& origin = run.origin;

  struct Step {
    const char* what;
    json::value point;
    std::function<bool()> done;  // what shows that the click has been dealt with
  };
  const json::value frame = page.at("frame");
  const Step steps[] = {
      {"a plain click on a web link", page.at("plain"), [&] { return opened(origin + "/outside?from=plain"); }},
      {"a plain click on a mail link", page.at("mail"), [&] { return opened("mailto:support@example.com"); }},
      {"a frame sending the window to the web", offset(frame, 100, 15),
       [&] { return opened(origin + "/outside?from=frame"); }},
      {"a frame sending the window to another page of the app", offset(frame, 100, 55),
       [&] { return logged(run, "refused to show app://localhost/other.html"); }},
      {"a frame sending the window to a blank page", offset(frame, 100, 95),
       [&] { return logged(run, "refused a navigation to about:blank"); }},
      {"a link that asks for a download", page.at("save"),
       [&] { return on_main<bool>([&run] { return run.downloads_started > 0; }); }},
  };
  for (const Step& step : steps) {
    click(step.point);
    if (!wait_until(step.done, patience)) return fail(step.what);
  }
  // The frame answered as an attachment: refused when it came, or saved.
  if (!wait_until([&] { return logged(run, "refused to show " + origin + "/attachment.pdf") ||
                               on_main<bool>([&run] { return run.downloads_started > 1; }); },
                  patience))
    return fail("the attachment frame");
  if (!wait_until([&] { return on_main<bool>([&run] { return run.downloads_started == run.downloads_ended; }); },
                  patience))
    return fail("the downloads did not end");
  app.emit_event("report", nullptr);
  if (!wait_until([&] { return on_main<bool>([&run] { return !run.report.empty(); }); }, patience))
    return fail("the page did not report: it is no longer the app's");
  app.exit(0);
}

// Counts the downloads that begin and end, whoever cancels them.
void count_downloads(WebKitWebContext* context, GuardRun& run) {
  const auto started = +[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
    ++static_cast<GuardRun*>(data)->downloads_started;
    // "finished" comes last, whether the download failed or not.
    const auto ended = +[](WebKitDownload*, gpointer record) { ++static_cast<GuardRun*>(record)->downloads_ended; };
    g_signal_connect(download, "finished", G_CALLBACK(ended), data);
  };
  g_signal_connect(context, "download-started", G_CALLBACK(started), &run);
}

GuardRun run_guard_session() {
  GuardRun run;
  const WebServer server;
  run.origin = server.origin();
  const std::string page = replaced(test::guard_page, "ORIGIN", server.origin());
  const std::string policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-src " + server.origin();
  run.served_policy = served_content_policy(policy);
  const std::vector<std::string> opened_before = test::opened_urls();
  std::jthread user;
  App app(
      AppConfig{
          .identifier = test::test_identifier,
          .windows = {WindowSettings{.label = "guarded", .url = "/guard.html", .width = 400, .height = 320}},
          .assets = [&page](std::string_view path) -> std::optional<Served> {
            if (path == "/guard.html") return Served{page, "text/html"};
            if (path == "/guard.js") return Served{test::guard_script, "text/javascript"};
            if (path == "/other.html") return Served{"<!doctype html><p>another page</p>", "text/html"};
            if (path == "/notes.txt") return Served{"saved?", "text/plain"};
            if (path == "/framed.html") return Served{"<!doctype html><p>framed</p>", "text/html"};
            if (path == "/shared/data.txt") return Served{"data", "text/plain"};
            return std::nullopt;
          },
          .content_policy = policy,
          .page_policies = {{"/framed.html", "default-src 'none'"}},
          .shared_folder = "/shared/",
      },
      AppHooks{
          .on_ready =
              [&](App& self) {
                count_downloads(webkit_web_view_get_context(view_showing(page_url)), run);
                user = std::jthread([&self, &run] { play_the_user(self, run); });
              },
          .on_command =
              [&](App&, Invocation call) {
                (call.command == "ready" ? run.ready : run.report) = call.args;
                call.reply.ok(nullptr);
              },
          .on_log = [&](std::string_view line) { run.log.emplace_back(line); },
      });
  Result<int> status = app.run(0, nullptr);
  user = {};  // joined while the app it drives still exists
  if (!status && run.failure.empty()) run.failure = status.error().message;
  for (const std::string& url : test::opened_urls())
    if (std::ranges::find(opened_before, url) == opened_before.end()) run.opened.push_back(url);
  const std::filesystem::path home = std::filesystem::path(test::test_root()) / "home";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    if (!entry.is_directory()) run.files_in_home.push_back(entry.path().string());
  return run;
}

class Guards : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const GuardRun recorded = run_guard_session();
    run = &recorded;
  }
  static bool logged(std::string_view line) { return std::ranges::find(run->log, line) != run->log.end(); }

  static inline const GuardRun* run = nullptr;
};

TEST_F(Guards, TheWindowKeepsItsPageWhereverAClickSendsIt) {
  ASSERT_EQ(run->failure, "");
  EXPECT_EQ(run->report.at("location"), json::string(page_url)) << "the page API answered from another page";
  // What the user clicked, the desktop's handler got; nothing else.
  EXPECT_EQ(std::set<std::string>(run->opened.begin(), run->opened.end()),
            (std::set<std::string>{run->origin + "/outside?from=plain", "mailto:support@example.com",
                                   run->origin + "/outside?from=frame"}));
}

TEST_F(Guards, NothingIsSavedAndTheLogHoldsNoAccessToken) {
  ASSERT_EQ(run->failure, "");
  EXPECT_EQ(run->files_in_home, std::vector<std::string>{});
  EXPECT_TRUE(logged("refused to download app://localhost/notes.txt"));
  EXPECT_TRUE(logged("refused to show " + run->origin + "/attachment.pdf"));
  for (const std::string& line : run->log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(Guards, PagesCarryTheirContentPolicyAndItsViolationsAreLogged) {
  ASSERT_EQ(run->failure, "");
  EXPECT_EQ(run->ready.at("policy"), json::string(run->served_policy));
  EXPECT_EQ(run->ready.at("inlineRan"), false);
  EXPECT_TRUE(logged("the content policy refused inline (script-src-elem) on app://localhost/guard.html"));
  EXPECT_TRUE(logged("the content policy refused " + run->origin + "/picture.png (img-src) on " +
                     std::string(page_url)));
}

// A page shown in a sandboxed frame gets its own policy; only the shared
// folder's files are readable from other origins, never a page or a script.
TEST_F(Guards, OnlyTheSharedFolderIsReadableFromAnyOrigin) {
  ASSERT_EQ(run->failure, "");
  const json::object& served = run->ready.at("served").as_object();
  const auto header = [&](std::string_view file, std::string_view name) { return served.at(file).at(name); };
  EXPECT_EQ(header("framed", "policy"), json::string(served_content_policy("default-src 'none'")));
  EXPECT_EQ(header("shared", "policy"), json::string(run->served_policy));
  EXPECT_EQ(header("shared", "anyOrigin"), "*");
  for (const char* file : {"page", "framed", "script"}) EXPECT_TRUE(header(file, "anyOrigin").is_null()) << file;
}

}  // namespace
}  // namespace pairsweep::platform
