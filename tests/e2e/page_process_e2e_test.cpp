// The main window's page process ends under the real program, as a crash of
// the engine or the kernel's out-of-memory killer would end it: the test
// kills it. The window loads its page again and comes back to the home
// screen; a scan in progress stops and its end says nothing on the new page;
// a page that keeps failing gives a native error dialog, and closing it with
// the keyboard ends the program.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "file_bytes.hpp"
#include "process_memory.hpp"
// Last: Xlib's macros (None, Bool) would break the headers above.
#include "x_window_record.hpp"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using test::patience;
using test::wait_until;
using test::WindowEvent;

constexpr std::string_view home_text = "ada.lindqvist@example.com";
constexpr std::string_view dialog_title = "Quenterby Pairsweep \u2013 Error";
constexpr int page_failure_status = 1;

std::string first_argument(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string argument;
  std::getline(file, argument, '\0');
  return argument;
}

// The live web processes that this test started through the driver and the
// program (a killed one that the program has not yet reaped has no command
// line). The views of the splash and the main window share one; with the
// splash gone, only the main window's is left.
std::map<int, test::ProcessEntry> page_processes() {
  std::map<int, test::ProcessEntry> found;
  for (const test::ProcessEntry& process : test::descendants(test::all_processes(), getpid()))
    if (std::filesystem::path(first_argument(process.pid)).filename() == "WebKitWebProcess")
      found.emplace(process.pid, process);
  return found;
}

// The main window's page process, alone now that the splash is gone; throws otherwise.
test::ProcessEntry main_page_process() {
  const std::map<int, test::ProcessEntry> processes = page_processes();
  if (processes.size() != 1)
    throw std::runtime_error(std::to_string(processes.size()) + " web processes where the main window's alone was expected");
  return processes.begin()->second;
}

// Where the program's remote inspector listens, as the driver told it when it started it.
std::string inspector_address(int program) {
  const std::map<std::string, std::string> environment =
      environment_in("/proc/" + std::to_string(program) + "/environ");
  const auto address = environment.find("WEBKIT_INSPECTOR_SERVER");
  if (address == environment.end()) throw std::runtime_error("the program has no remote inspector address");
  return address->second;
}

// The program that the driver started, found by its web process; ended at
// the end of the journey, since the session that would have ended it is gone
// with the page process.
class RunningProgram {
 public:
  RunningProgram() : pid_(main_page_process().parent), inspector_(inspector_address(pid_)) {
    if (first_argument(pid_) != program) throw std::runtime_error("the main window's web process is not the program's");
  }
  ~RunningProgram() {
    if (first_argument(pid_) != program) return;
    // The next journey's start waits until it is gone from the bus.
    kill(pid_, SIGTERM);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  const std::string& inspector() const { return inspector_; }

 private:
  int pid_;
  std::string inspector_;
};

// Kills the page's process, as the out-of-memory killer would, and answers
// its pid. The page gets a mark first, so that the test can tell a page
// loaded again from the old one.
int kill_the_page(const Session& session) {
  execute(session, "window.__beforeTheEnd = true");
  const int process = main_page_process().pid;
  if (kill(process, SIGKILL) != 0) throw std::runtime_error("cannot kill the web process");
  return process;
}

// Reads of the signed-in user, which the home screen asks for through the page API whenever it comes up.
std::size_t user_reads(const sandbox::StandinServer& standin) {
  return std::ranges::count_if(standin.arrivals(), [](const sandbox::RequestRecord& record) {
    return record.target == "/v1.0/me";
  });
}

// The home screen has come up once more than `before`, in a new web process.
void wait_for_home_again(const sandbox::StandinServer& standin, std::size_t before, int killed) {
  const bool again = wait_until(
      [&] {
        const std::map<int, test::ProcessEntry> processes = page_processes();
        return !processes.empty() && !processes.contains(killed) && user_reads(standin) > before;
      },
      patience);
  if (!again) throw std::runtime_error("the main window did not load its page again");
}

// A new session on the running program, once the driver has let the old one
// go; it shows the page loaded again, with the page API and `text`.
Session drive_again(const Driver& driver, const Session& gone, const RunningProgram& running, std::string_view text) {
  delete_session(gone);
  std::optional<Session> session;
  wait_until(
      [&] {
        try {
          session = attach_session(driver, running.inspector());
        } catch (const std::exception&) {
        }
        return session.has_value();
      },
      patience);
  if (!session) throw std::runtime_error("no session could attach to the running program");
  const bool back = wait_until(
      [&] {
        try {
          return execute(*session, "return typeof window.__PAIRSWEEP__ === 'object' && window.__beforeTheEnd === undefined "
                                   "&& document.body.innerText.includes(arguments[0])",
                         {json::string(text)})
              .as_bool();
        } catch (const std::exception&) {
          return false;  // the page is still loading
        }
      },
      patience);
  if (!back) throw std::runtime_error("the page loaded again did not show " + std::string(text));
  wait_until_still(*session);
  return *session;
}

// The home screen of the sample drive's user, signed in now or still from an
// earlier journey of this suite (the keyring keeps the session).
void come_home(const Session& session, RecordingBrowser& browser) {
  wait_for_main_page(session);
  if (!wait_until([&] { return page_has_text(session, home_text) || page_has_text(session, "Sign In Personal"); },
                  patience))
    throw std::runtime_error("the main page showed neither the home nor the sign-in screen");
  if (!page_has_text(session, home_text)) reach_home_signed_in(session, browser);
}

// The program's lines about its page processes, after the first `earlier` of
// them (the programs of the suite's earlier journeys wrote to the same output).
std::vector<std::string> page_process_lines(std::size_t earlier = 0) {
  std::vector<std::string> lines;
  std::istringstream output(test::read_file_bytes(program_output()));
  for (std::string line; std::getline(output, line);)
    if (contains(line, "page process")) lines.push_back(line);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(earlier, lines.size())));
  return lines;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window may go while the test looks at it

// The X server's windows, looked at as the user sees them: the dialog is no page.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the display");
    XSetErrorHandler(ignore_x_errors);
  }
  ~Screen() { XCloseDisplay(display_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  std::string title(unsigned long window) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &left, &data) == Success &&
        data && format == 8)
      text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
  }

  // The window's place on the screen, if it is shown.
  std::optional<XRectangle> shown_area(unsigned long window) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(attributes.width),
                      static_cast<unsigned short>(attributes.height)};
  }

  // The screen's pixels in `area`; kept as a PNG under `name` when given. Answers how many colours it holds.
  std::size_t picture(const XRectangle& area, const std::string& name = {}) const {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes,
                              ZPixmap);
    if (!image) return 0;
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, area.width, area.height);
    guchar* bytes = gdk_pixbuf_get_pixels(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    std::set<unsigned long> colours;
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        colours.insert(pixel);
        guchar* rgb = bytes + y * stride + x * 3;
        rgb[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
        rgb[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
        rgb[2] = static_cast<guchar>(pixel & image->blue_mask);
      }
    XDestroyImage(image);
    if (!name.empty()) {
      std::filesystem::create_directories(screenshots);
      gdk_pixbuf_save(pixels, (screenshots / name).c_str(), "png", nullptr, nullptr);
    }
    g_object_unref(pixels);
    return colours.size();
  }

  XRectangle whole() const {
    return {0, 0, static_cast<unsigned short>(DisplayWidth(display_, DefaultScreen(display_))),
            static_cast<unsigned short>(DisplayHeight(display_, DefaultScreen(display_)))};
  }

  // Escape on the keyboard, into the window: there is no window manager to give it the focus.
  void press_escape(unsigned long window) const {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    XTestFakeKeyEvent(display_, escape, True, CurrentTime);
    XTestFakeKeyEvent(display_, escape, False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// ---------------------------------------------------------------------------

struct OnceObserved {
  std::string failure;
  int processes_at_home = 0;
  std::vector<std::string> lines;
};

const OnceObserved& killed_once() {
  static const OnceObserved recorded = [] {
    OnceObserved run;
    const std::size_t earlier = page_process_lines().size();
    run.failure = run_journey([&](const Driver& driver) {
      auto standin = standin_on_settings_port();
      RecordingBrowser browser;
      ProgramRun program_run(driver);
      step("come home", [&] {
        come_home(program_run.session, browser);
        run.processes_at_home = static_cast<int>(page_processes().size());
      });
      const RunningProgram running;
      step("kill the page and come home again", [&] {
        const std::size_t reads = user_reads(*standin);
        wait_for_home_again(*standin, reads, kill_the_page(program_run.session));
        const Session session = drive_again(driver, program_run.session, running, home_text);
        run.lines = page_process_lines(earlier);
        screenshots_of(session, "home-after-page-process-ended");
        delete_session(session);
      });
    });
    return run;
  }();
  return recorded;
}

TEST(PageProcess, TheMainWindowLoadsItsPageAgainAndComesBackSignedIn) {
  const OnceObserved& run = killed_once();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.processes_at_home, 1) << "the splash's view shared the main view's process and is gone";
  EXPECT_EQ(run.lines, std::vector<std::string>{
                           "Quenterby Pairsweep: the main window's page process crashed; loading its page again"});
}

// ---------------------------------------------------------------------------

struct ScanObserved {
  std::string failure;
  json::value phases_on_new_page;  // of the old scan's progress events
  bool listed_under_held_folder = true;
  std::string text_after_old_scan;
  bool alert_after_old_scan = true;
  std::string results_of_new_scan;
};

bool alert_open(const Session& session) {
  try {
    command(session, "GET", "/alert/text");
    return true;
  } catch (const std::exception&) {
    return false;  // "no such alert"
  }
}

const ScanObserved& killed_during_a_scan() {
  static const ScanObserved recorded = [] {
    ScanObserved run;
    run.failure = run_journey([&](const Driver& driver) {
      auto standin = standin_on_settings_port();
      RecordingBrowser browser;
      ProgramRun program_run(driver);
      step("come home", [&] { come_home(program_run.session, browser); });
      const RunningProgram running;
      const std::string old_laptop = drive_item_id(standin->drive(), "Old laptop");
      std::shared_ptr<sandbox::Gate> gate;
      step("start a scan held at Backup", [&] {
        // The scan is surely listing when the page goes: its listing of Backup is held.
        gate = hold_listing(*standin, "Backup");
        click_button(program_run.session, "Folders");
        scan_everything(program_run.session, "Quick Scan");
        wait_for_listing_request(*standin, "Backup");
      });
      std::optional<Session> session;
      step("kill the page and come home again", [&] {
        const std::size_t reads = user_reads(*standin);
        wait_for_home_again(*standin, reads, kill_the_page(program_run.session));
        session = drive_again(driver, program_run.session, running, home_text);
      });
      step("hear the old scan end on the new page", [&] {
        // The old scan's last events reach the new page too; this one hears them.
        execute(*session, R"(
            window.__phases = [];
            window.__PAIRSWEEP__.listen('scan-progress', (event) => window.__phases.push(event.payload.phase));)");
        gate->open();
        if (!wait_until(
                [&] { return contains(json::serialize(execute(*session, "return window.__phases")), "complete"); },
                patience))
          throw std::runtime_error("the old scan did not end");
        run.phases_on_new_page = execute(*session, "return window.__phases");
        // Not cancelled, it would have listed Backup's sub-folder before it ended.
        run.listed_under_held_folder = lists_folder(standin->arrivals(), old_laptop);
        wait_until_still(*session);
        run.text_after_old_scan = page_text(*session);
        run.alert_after_old_scan = alert_open(*session);
      });
      step("scan again from the new page", [&] {
        click_button(*session, "Folders");
        scan_everything(*session, "Quick Scan");
        expect_text(*session, "Quick Scan Engine");
        run.results_of_new_scan = page_text(*session);
        delete_session(*session);
      });
    });
    return run;
  }();
  return recorded;
}

TEST(PageProcess, AScanInProgressStopsAndItsEndSaysNothingOnThePageLoadedAgain) {
  const ScanObserved& run = killed_during_a_scan();
  ASSERT_EQ(run.failure, "");
  EXPECT_FALSE(run.listed_under_held_folder);
  EXPECT_TRUE(contains(json::serialize(run.phases_on_new_page), "cancelled")) << run.phases_on_new_page;
  EXPECT_TRUE(contains(run.text_after_old_scan, home_text)) << run.text_after_old_scan;
  EXPECT_FALSE(contains(run.text_after_old_scan, "Scan failed")) << run.text_after_old_scan;
  EXPECT_FALSE(run.alert_after_old_scan);
  // A new scan from the new page runs whole.
  EXPECT_TRUE(contains(run.results_of_new_scan, "Quick Scan Engine")) << run.results_of_new_scan;
}

// ---------------------------------------------------------------------------

struct RepeatObserved {
  std::string failure;
  bool dialog_shown = false;
  unsigned short dialog_width = 0;
  unsigned short dialog_height = 0;
  std::optional<int> exit_status;
  std::vector<std::string> lines;
};

const RepeatObserved& killed_again_and_again() {
  static const RepeatObserved recorded = [] {
    RepeatObserved run;
    const std::size_t earlier = page_process_lines().size();
    run.failure = run_journey([&](const Driver& driver) {
      auto standin = standin_on_settings_port();
      RecordingBrowser browser;
      ExitRecorder recorder;
      const Screen screen;
      const test::XWindowRecord record;
      ProgramRun program_run(driver, recorder.binary());
      step("come home", [&] { come_home(program_run.session, browser); });
      const RunningProgram running;  // in case the dialog never comes
      step("kill the page three times in a row", [&] {
        // Each end comes once the page loaded again has come up: three in a row
        // before it could settle.
        for (int end = 1; end <= 3; ++end) {
          const std::size_t reads = user_reads(*standin);
          const int killed = main_page_process().pid;
          if (kill(killed, SIGKILL) != 0) throw std::runtime_error("cannot kill the web process");
          if (end < 3) wait_for_home_again(*standin, reads, killed);
        }
      });
      std::optional<unsigned long> dialog;
      step("see the error dialog", [&] {
        const auto dialog_up = [&] {
          for (const WindowEvent& event : record.events())
            if (event.kind == WindowEvent::mapped && screen.title(event.window) == dialog_title) dialog = event.window;
          return dialog.has_value();
        };
        run.dialog_shown = wait_until(dialog_up, patience);
        if (!run.dialog_shown) throw std::runtime_error("no dialog came up");
        std::optional<XRectangle> area;
        // Painted: its texts and button drawn.
        wait_until([&] { return (area = screen.shown_area(*dialog)) && screen.picture(*area) > 16; }, patience);
        if (!area) throw std::runtime_error("the dialog is not shown");
        run.dialog_width = area->width;
        run.dialog_height = area->height;
        screen.picture(*area, "page-keeps-failing-dialog.png");
        screen.picture(screen.whole(), "page-keeps-failing-screen.png");
        run.lines = page_process_lines(earlier);
      });
      step("close the dialog", [&] {
        screen.press_escape(*dialog);
        run.exit_status = recorder.wait_for_exit(patience);
      });
    });
    return run;
  }();
  return recorded;
}

TEST(PageProcess, APageThatKeepsFailingGivesANativeErrorAndClosingItEndsTheProgram) {
  const RepeatObserved& run = killed_again_and_again();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.dialog_shown);
  EXPECT_GT(run.dialog_width, 200);
  EXPECT_GT(run.dialog_height, 80);
  const std::string again = "Quenterby Pairsweep: the main window's page process crashed; loading its page again";
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                again, again,
                "Quenterby Pairsweep: the main window's page process crashed; it keeps failing, so its page is not "
                "loaded again"}));
  EXPECT_EQ(run.exit_status, page_failure_status);
}

}  // namespace
}  // namespace pairsweep::e2e
