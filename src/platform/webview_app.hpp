#pragma once

// Windows that host the application's pages in a web view, the page API
// bridge, asset serving, single-instance hand-over and deep links. The
// backend (GTK 3 + WebKitGTK today) stays behind this header.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "common/result.hpp"
#include "platform/reply.hpp"

namespace pairsweep::platform {

// Every page and asset of the application is served from this origin, which
// never reaches the network. Only its top frames get the page API.
inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "app://localhost";

// Page operations a window may be granted, by name: "minimize",
// "toggleMaximize", "startDragging", "emit", "openUrl". Commands need no entry.
struct WindowPermissions {
  std::set<std::string, std::less<>> operations;
};

// Rows of RGB pixels without padding, static for the life of the program.
struct Picture {
  const unsigned char* rgb = nullptr;  // null: none
  int width = 0;
  int height = 0;
};

struct WindowSettings {
  std::string label;
  // How messages to the user and the log name the window, "the main window";
  // empty: the window "LABEL".
  std::string description;
  std::string title;  // empty: the windowing layer's default
  std::string url;    // path of a page on the app origin, "/index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centered = true;
  bool decorated = true;
  bool transparent = false;
  bool always_on_top = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;  // takes the focus when shown at start
  // Shown natively from the window's first frame until its page has painted:
  // the web process takes a while to start.
  Picture placeholder;
  WindowPermissions permissions;
};

struct Served {
  std::string bytes;
  std::string content_type;
};

// Looks up a percent-decoded path of the app origin ("/index.html");
// nullopt answers 404. Called on the event-loop thread.
using AssetSource = std::function<std::optional<Served>(std::string_view decoded_path)>;

struct AppConfig {
  std::string identifier;  // reverse-domain id: single-instance name, data folder name
  std::string name;        // product name, reported to automation clients
  std::string version;     // "major.minor.patch"
  std::string url_scheme;  // scheme of deep links on the command line
  std::vector<WindowSettings> windows;  // created in this order
  AssetSource assets;
  std::string icon;  // path of the windows' icon among the assets, any image type; empty or missing: none
  // The Content-Security-Policy of everything the app origin serves; the
  // platform adds where its violations are reported. Empty: none.
  std::string content_policy;
  // Pages served under a policy of their own instead, by path: pages shown in
  // frames sandboxed to an opaque origin, where 'self' matches nothing.
  std::map<std::string, std::string, std::less<>> page_policies;
  // A folder of the app origin ("/name/") whose files pages of any origin may
  // read (Access-Control-Allow-Origin: *): what a sandboxed frame loads as
  // module scripts or fetches. Nothing else is readable from another origin.
  std::string shared_folder;
};

// One page call of a command. The reply may be answered later, from any thread.
struct Invocation {
  std::string window;  // label of the calling window
  std::string command;
  boost::json::object args;
  Reply reply;
};

class App;

// Called on the event-loop thread. Unset hooks are skipped; calls of a
// command without `on_command` are rejected.
struct AppHooks {
  std::function<void(App&)> on_ready;  // the windows of the table exist
  std::function<void(App&, Invocation)> on_command;
  // A later start's arguments (program path first) and working directory.
  std::function<void(App&, std::vector<std::string> args, std::string cwd)> on_second_instance;
  // After on_ready, when the start-up command line is one link of `url_scheme`.
  std::function<void(App&, std::vector<std::string> urls)> on_deep_link;
  // One line for each thing refused: a navigation, a download, what the
  // content policy blocked; and one for each end of a window's page process.
  // Addresses come without query or credentials.
  std::function<void(std::string_view line)> on_log;
  // A window's page process ended (a crash, its memory limit): the page and
  // everything it waited for are gone. Its window loads the page again, or,
  // when the page keeps failing, says so and ends the run once the user has
  // closed that message.
  std::function<void(App&, std::string_view window)> on_page_lost;
};

// The exit status after the user has closed the message about a window whose
// page keeps failing: the run did not end as asked.
inline constexpr int page_failure_status = 1;

class App {
 public:
  App(AppConfig config, AppHooks hooks);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling (main) thread and gives the exit
  // status: the one asked for by exit(), 0 when the last window closed or
  // when this start handed its command line to the running instance,
  // page_failure_status after a page that kept failing.
  // "--automation" on the command line allows WebDriver sessions; like any
  // start, it hands over to an instance already running on the session bus.
  // Only the first start needs a display; a later one hands over without.
  // An error: the loop could not start.
  Result<int> run(int argc, char** argv);

  // Event-loop thread only; each takes effect at once. False: no such window.
  bool has_window(std::string_view label) const;
  bool show(std::string_view label);
  bool focus(std::string_view label);  // a hidden window stays hidden

  // Any thread while run() runs; queued, so they take effect after the
  // current command or callback has returned.
  void close(std::string_view label);
  void exit(int status);

  // Any thread while run() runs: to the top frame of every window showing a
  // page of the app origin. Events from one thread arrive in order.
  void emit_event(std::string_view event, const boost::json::value& payload);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pairsweep::platform
