#pragma once

// The shared harness of the end-to-end journeys: the stand-in services on the
// address that the built-in settings name, a system browser of the test's own
// that records what it is asked to open, the sign-in hand-off through the
// stand-in to the program's link, and helpers that find, click and read the
// page the way a user does. Every wait is on a condition, with a generous limit.

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "e2e/webdriver.hpp"
#include "program_runs.hpp"
#include "sandbox/drive.hpp"
#include "sandbox/standin_server.hpp"

namespace pairsweep::e2e {

using namespace std::chrono_literals;

// The built program, the stand-in and its sample drive, as this build made them.
extern const std::string program;
extern const std::string standin_program;
extern const std::string sample_drive;
extern const std::filesystem::path screenshots;

constexpr std::string_view splash_url = "app://localhost/splashscreen.html";
constexpr std::string_view main_url = "app://localhost/index.html";

// The folder of the test's own files: the private root of tests/run_isolated.sh.
std::filesystem::path private_root();

// The port of the stand-in's address in the built-in stand-in settings
// (config/standin-settings.json).
constexpr unsigned short settings_port = 53682;

// `pairsweep-standin` on 127.0.0.1:`port`,
// serving `drive`, with further `options` ("--latency-ms", "--log" and their
// values); constructed once it holds the port, stopped on destruction or by
// `stop`, which writes a `--log` file. While another run on this machine holds
// the port, it waits for it, and fails when it stays taken for minutes.
class StandinProcess {
 public:
  explicit StandinProcess(const std::string& drive = sample_drive, unsigned short port = settings_port,
                          const std::vector<std::string>& options = {});
  ~StandinProcess();
  void stop();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;
  std::string base_address() const { return base_; }

 private:
  GPid pid_ = 0;
  std::string base_;
};

// The stand-in on the address that the built-in settings name, in this
// process, so that a test can hold its answers (`Fault::gate`) and read its
// request log as it goes. While another run on this machine holds the port,
// it waits for it, and fails when it stays taken for minutes.
std::unique_ptr<sandbox::StandinServer> standin_on_settings_port(sandbox::Drive drive = sandbox::load_fixture_file(sample_drive));
// The id of the drive's first item called `name`, breadth-first: a top-level one first.
std::string drive_item_id(const sandbox::Drive& drive, std::string_view name);
// Whether one of the requests asked for a listing of the folder.
bool lists_folder(const std::vector<sandbox::RequestRecord>& requests, std::string_view folder_id);
// Holds the listing of the drive's first folder called `name` until the gate
// opens; the stand-in's earlier faults are cleared.
std::shared_ptr<sandbox::Gate> hold_listing(sandbox::StandinServer& standin, std::string_view name);
// Waits until the listing of the drive's first folder called `name` has been
// asked for: the scan that asked is surely running.
void wait_for_listing_request(const sandbox::StandinServer& standin, std::string_view name);

// NAME=value entries ended by NUL bytes, as /proc/PID/environ holds them.
std::map<std::string, std::string> environment_in(const std::filesystem::path& file);

// The desktop's handler of some URL schemes in the private XDG folders: a
// desktop entry whose command appends each address it is given to a file,
// and keeps the environment it was started with.
class RecordingHandler {
 public:
  RecordingHandler(const std::string& name, const std::vector<std::string>& schemes);
  std::vector<std::string> addresses() const;
  // The first recorded address that starts with `prefix`, once there is one.
  std::optional<std::string> wait_for(std::string_view prefix, std::chrono::milliseconds limit = test::patience) const;
  // The environment of its latest start, kept before its address.
  std::map<std::string, std::string> environment() const;
  // Drops what was recorded so far.
  void forget();

 private:
  std::filesystem::path record_;
  std::filesystem::path environment_;
};

// The desktop's http and https handler.
class RecordingBrowser : public RecordingHandler {
 public:
  RecordingBrowser() : RecordingHandler("browser", {"http", "https"}) {}
};

// The desktop's mail handler.
class RecordingMailer : public RecordingHandler {
 public:
  RecordingMailer() : RecordingHandler("mailer", {"mailto"}) {}
};

// Follows an authorize address through the identity stand-in and its redirect
// page, as the browser would, to the "quenterby-pairsweep:" link they end at.
std::string follow_to_app_link(const std::string& authorize_address);

// A wrapper that the driver starts in place of the program, so the test learns
// how the program ended. It kills a program still running when destroyed.
class ExitRecorder {
 public:
  ExitRecorder();
  ~ExitRecorder();
  ExitRecorder(const ExitRecorder&) = delete;
  ExitRecorder& operator=(const ExitRecorder&) = delete;
  const std::string& binary() const { return binary_; }
  // The program's exit status once it has ended (128 + signal when killed).
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = test::patience) const;

 private:
  std::filesystem::path folder_;
  std::string binary_;
};

// Whether a program holds the application's name on the session bus: a
// program started now would hand its command line over to it.
bool instance_on_bus();
// Waits until none does, so that the next start runs the windows itself.
void wait_until_no_instance_on_bus();

// The program under the driver, started once no earlier one is left on the
// session bus, and (at destruction) ended.
struct ProgramRun {
  explicit ProgramRun(const Driver& driver, const std::string& binary = program);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  Session session;
};

// Waits until the splash has handed over and the main page is current, visible and idle.
void wait_for_main_page(const Session& session);

struct PageState {
  std::string url;
  std::string visibility;  // document.visibilityState
  bool focused = false;    // document.hasFocus()
};
PageState page_state(const Session& session);
// The window showing `url`, if any; it becomes the current one.
std::optional<std::string> switch_to_page(const Session& session, std::string_view url);

// Where the drivers' output goes, and so the program's own lines: what it
// refused, what its content policy blocked.
std::filesystem::path program_output();
// The program's lines about what its content policy blocked, so far.
std::vector<std::string> policy_violations();

// Starts a driver, runs the journey's steps with it and stops it again. The
// failure of the step that ended the journey early, or empty; a journey
// during which the content policy blocked anything fails too.
std::string run_journey(const std::function<void(const Driver&)>& steps);
// Runs one step of a journey; a failure in it names the step, so a journey's
// failure says where it stopped.
void step(std::string_view name, const std::function<void()>& body);

bool contains(std::string_view text, std::string_view part);

// Sizes the window and waits until the page has laid itself out for it.
void set_window_size(const Session& session, int width, int height);

bool root_is_dark(const Session& session);
// Presses the title bar's mode button and waits until the page has settled.
void toggle_dark_mode(const Session& session);

// The page's text as laid out (CSS capitals included) and as written.
std::string page_text(const Session& session);
bool page_has_text(const Session& session, std::string_view text);
bool wait_for_text(const Session& session, std::string_view text, std::chrono::milliseconds limit = test::patience);
bool wait_for_no_text(const Session& session, std::string_view text, std::chrono::milliseconds limit = test::patience);
// The whole number that stands before " " + `unit` (a word) in `text` ("62 Files"), if any.
std::optional<long> figure_before(std::string_view text, std::string_view unit);
// Waits until no CSS animation or transition runs, so screenshots show the settled page.
void wait_until_still(const Session& session);

// The key under which WebDriver names an element in scripts and actions.
constexpr std::string_view element_key = "element-6066-11e4-a52e-4f735466cecf";

// Acts on the first element that `xpath` finds, once there is one and the
// act reaches it, as a person waits for what they look for: a lookup or an act
// that meets the page in the middle of a change (the element not drawn yet,
// replaced by a new render, covered by a dialog still fading in) is tried
// again, up to the patience. A failure names what it looked for.
void act_on_element(const Session& session, std::string_view xpath, const std::function<void(const std::string&)>& act);
// The WebDriver id of the first element that `xpath` finds, once there is one.
std::string find_element(const Session& session, std::string_view xpath);
// Real pointer input through WebDriver actions: the pointer moves to the
// element's centre, then presses and releases the left button once, or twice
// for a double-click, without moving in between.
void click_element(const Session& session, const std::string& element);
void double_click_element(const Session& session, const std::string& element);
// The same on the first element that `xpath` finds, once it is there.
void click(const Session& session, std::string_view xpath);
// Clicks the button whose text, aria-label or title is `name`, as the user would.
void click_button(const Session& session, std::string_view name);

// Throws unless the page shows `text` within `limit`.
void expect_text(const Session& session, std::string_view text, std::chrono::milliseconds limit = test::patience);
// The same view in both modes, light first, under `name` + "-light.png" and
// "-dark.png"; the page is left light.
void screenshots_of(const Session& session, const std::string& name);

// The folder picker, as a user works it. Items go by their names.
void wait_for_picker(const Session& session);
std::string find_item(const Session& session, std::string_view name);
void click_item(const Session& session, std::string_view name);
// The drive's id of the item, as the picker holds it.
std::string item_id(const Session& session, std::string_view name);
// A double-click, which opens a folder.
void open_folder(const Session& session, std::string_view name);
// "Start Scan", then the dialog's "Quick Scan" or "Deep Scan".
void start_scan(const Session& session, std::string_view mode);
// From the top level: every item of it selected, then the chosen scan.
void scan_everything(const Session& session, std::string_view mode);

// What a `--log` of the stand-in holds: one record per request, in the order they ended.
std::vector<boost::json::object> request_log(const std::filesystem::path& path);
// A request target with its percent escapes decoded.
std::string decoded(std::string_view target);

// A command run from the current page: {"ok": result} or {"err": message}.
boost::json::value invoke_from_page(const Session& session, std::string_view name, boost::json::object arguments = {});

struct Picture {
  int width = 0;
  int height = 0;
  std::size_t colours = 0;  // distinct ones: a blank or unpainted window has one
};
struct Area {
  int width = 0;  // 0: the whole picture
  int height = 0;
};
// Keeps the current window's picture, or its top left `area`, under
// `screenshots` for people to look at, and describes it for the tests.
Picture take_screenshot(const Session& session, const std::string& name, Area area = {});

// Presses "Sign In Personal" or "Sign In Business" and answers the authorize
// address that the page had the browser open.
std::string start_sign_in(const Session& session, RecordingBrowser& browser, std::string_view button);
// Follows that address to the program's link and starts the program a second
// time with it, as the desktop does. How the second start ended.
test::Finished complete_sign_in(const std::string& authorize_address);
// Both steps.
test::Finished sign_in(const Session& session, RecordingBrowser& browser, std::string_view button);
// From a fresh start to the home screen of the sample drive's personal user.
void reach_home_signed_in(const Session& session, RecordingBrowser& browser);

}  // namespace pairsweep::e2e
