// The real program, started by WebKitWebDriver under a virtual display, a
// private session bus and an unlocked gnome-keyring: what a user and the
// browser's sign-in hand-off see, from the pages' side.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/json/serialize.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "x_window_record.hpp"
#include "program_runs.hpp"

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::Finished;
using test::first_event;
using test::first_event_on;
using test::patience;
using test::run_program;
using test::wait_until;
using test::WindowEvent;

// The program started again, as the desktop starts it for a sign-in link.
Finished start_program(std::vector<std::string> arguments, const std::vector<std::string>& unset = {}) {
  arguments.insert(arguments.begin(), program);
  return run_program(std::move(arguments), {}, unset);
}

constexpr int splash_width = 400;
constexpr int splash_height = 225;
constexpr int main_width = 1000;
constexpr int main_height = 700;

struct Observed {
  std::string failure;  // of the step that ended the session early
  std::vector<WindowEvent> windows;  // the X server's record, up to the splash's end
  bool splash_closed = false;
  std::vector<std::string> windows_after_splash;
  PageState main_after_splash;
  Picture main_picture;
  std::string main_page_text;
  Picture splash_page_picture;
  json::value double_click_time;  // as the main page's API gives it

  json::value app_info;
  json::value unknown_command;
  json::value invalid_arguments;
  json::value foreign_frame;
  json::value app_info_after_foreign_frame;
  std::optional<std::string> sent_away;  // what the browser got when a frame sent the window elsewhere
  PageState after_frame_sent_away;
  bool api_after_frame_sent_away = false;

  struct LinkClick {
    std::string dialog;
    std::string address;
    bool reached_its_handler = false;
    std::map<std::string, std::string> handler_environment;
    PageState page_after;
    bool api_after = false;
  };
  std::vector<LinkClick> link_clicks;

  Finished link_starts[2];  // the first without a display
  json::value heard_after_first_link;
  json::value heard_after_link;
  Finished plain_start;
  std::size_t windows_after_plain_start = 0;
  PageState main_after_plain_start;
  json::value heard_after_plain_start;

  json::value saved;
  json::value loaded;
};

// Pages of another origin, as a document viewer's are, served from a drive of
// the test's own by the stand-in. One looks for the page API and tries the
// relay that the top frame's API uses to ask for exit_app; the other, when
// clicked, sends the window to an outside address.
constexpr const char* probing_page = R"html(<!doctype html><script>
  const found = { api: typeof window.__PAIRSWEEP__, handlers: typeof window.webkit?.messageHandlers };
  window.dispatchEvent(new CustomEvent('pairsweep:request',
      { detail: JSON.stringify({ kind: 'invoke', name: 'exit_app', args: {}, id: 1 }) }));
  try { found.parentApi = typeof parent.__PAIRSWEEP__; } catch (error) { found.parentApi = error.name; }
  parent.postMessage(found, '*');
</script>)html";
constexpr const char* navigating_page = R"html(<!doctype html><body style="margin: 0">
<button id="away" style="width: 200px; height: 60px" onclick="top.location = location.origin + '/elsewhere?from=frame'">
Away</button></body>)html";
const std::string standin_origin = "http://127.0.0.1:" + std::to_string(settings_port);

std::string frames_drive() {
  const auto page = [](std::string_view id, std::string_view content) {
    return json::object{{"id", id}, {"name", std::string(id) + ".html"}, {"mime", "text/html"}, {"content", content}};
  };
  const std::filesystem::path drive = private_root() / "frames-drive.json";
  std::ofstream(drive) << json::serialize(json::object{
      {"driveId", "f7a3e1c2b4d59608"},
      {"name", "root"},
      {"children", json::array{page("probing", probing_page), page("navigating", navigating_page)}}});
  return drive.string();
}

// A slower double-click than GTK's 400 ms, set as on a desktop without a
// settings daemon: in the settings file that GTK reads when the program starts.
constexpr int desktop_double_click_ms = 900;

void set_desktop_double_click_time() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) throw std::runtime_error("XDG_CONFIG_HOME is not set: run under tests/run_isolated.sh");
  const std::filesystem::path settings = std::filesystem::path(config) / "gtk-3.0" / "settings.ini";
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(settings) << "[Settings]\ngtk-double-click-time=" << desktop_double_click_ms << "\n";
}

bool has_page_api(const Session& session) {
  return execute(session, "return typeof window.__PAIRSWEEP__ === 'object'").as_bool();
}

// However long the program takes to start, the X server saw every step of
// the hand-over and stamped it with its own clock.
void follow_the_hand_over(const Session& session, const test::XWindowRecord& record, Observed& run) {
  auto splash_gone = [&] {
    const std::vector<WindowEvent> events = record.events();
    const std::optional<WindowEvent> splash = first_event(events, WindowEvent::mapped, splash_width, splash_height);
    return splash && first_event_on(events, WindowEvent::destroyed, splash->window);
  };
  run.splash_closed = wait_until(splash_gone, patience) &&
                      wait_until([&] { return window_handles(session).size() == 1; }, patience);
  run.windows = record.events();
  for (const std::string& handle : window_handles(session)) {
    switch_to_window(session, handle);
    run.windows_after_splash.push_back(page_state(session).url);
  }
}

void look_at_main(const Session& session, Observed& run) {
  switch_to_page(session, main_url);
  run.main_after_splash = page_state(session);
  // Without a stored session the page opens on the sign-in screen.
  auto page_text = [&] { return std::string(execute(session, "return document.body.innerText").as_string()); };
  wait_until([&] { return page_text().find("Sign In Personal") != std::string::npos; }, patience);
  run.main_page_text = page_text();
  run.double_click_time = execute(session, "return window.__PAIRSWEEP__.doubleClickTime");
  // The page fades in.
  wait_until_still(session);
  run.main_picture = take_screenshot(session, "main.png");
}

// The splash window is gone before a slow start lets the test look at it, so
// its page is shown once more in a frame of its window's size. Without the
// page API there the frame's script stops before it asks for the hand-over.
void look_at_the_splash_page(const Session& session, Observed& run) {
  execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.id = 'splash-page';
      frame.style = 'position: fixed; left: 0; top: 0; width: 400px; height: 225px; border: 0; z-index: 2147483647';
      // Loaded, then painted at the next frames.
      const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      frame.addEventListener('load', painted, { once: true });
      frame.src = 'splashscreen.html';
      document.body.appendChild(frame);)");
  run.splash_page_picture = take_screenshot(session, "splash.png", {splash_width, splash_height});
  execute(session, "document.getElementById('splash-page').remove()");
}

void call_commands(const Session& session, Observed& run) {
  run.app_info = invoke_from_page(session, "get_app_info");
  run.unknown_command = invoke_from_page(session, "no_such_command");
  run.invalid_arguments = invoke_from_page(session, "get_auth_url", {{"accountType", 7}});

  // A page of another origin in a frame, as document previews are.
  run.foreign_frame = execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      window.addEventListener('message', (event) => done({ origin: event.origin, ...event.data }), { once: true });
      frame.src = arguments[0];
      document.body.appendChild(frame);)",
                                    {json::string(standin_origin + "/content/probing")});
  std::this_thread::sleep_for(500ms);  // an exit_app would have ended the program by now
  run.app_info_after_foreign_frame = invoke_from_page(session, "get_app_info");
}

// A real click inside a frame of another origin asks for the window to go to
// an outside address: the address goes to the browser, the window stays.
void let_a_frame_send_the_window_away(const Session& session, const RecordingBrowser& browser, Observed& run) {
  execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.id = 'navigating-frame';
      frame.style = 'position: fixed; left: 0; top: 0; width: 200px; height: 60px; border: 0; z-index: 2147483647';
      frame.addEventListener('load', () => done(true), { once: true });
      frame.src = arguments[0];
      document.body.appendChild(frame);)",
                {json::string(standin_origin + "/content/navigating")});
  const std::string frame = find_element(session, "//iframe[@id='navigating-frame']");
  command(session, "POST", "/frame", {{"id", {{"element-6066-11e4-a52e-4f735466cecf", frame}}}});
  command(session, "POST", "/element/" + find_element(session, "//button[@id='away']") + "/click");
  command(session, "POST", "/frame", {{"id", nullptr}});
  run.sent_away = browser.wait_for(standin_origin + "/elsewhere", patience);
  run.after_frame_sent_away = page_state(session);
  run.api_after_frame_sent_away = has_page_api(session);
  if (run.after_frame_sent_away.url != main_url)
    throw std::runtime_error("a frame took the window to " + run.after_frame_sent_away.url);
  execute(session, "document.getElementById('navigating-frame')?.remove()");
}

// Clicks, with the pointer, every link of the dialog that `open` opens, on
// each of its tabs, and closes it with `close`.
void click_every_link(const Session& session, const RecordingBrowser& browser, const RecordingMailer& mailer,
                      std::string_view open, std::string_view close, Observed& run) {
  click_button(session, open);
  wait_until_still(session);
  const std::size_t tabs = execute(session, "return document.querySelectorAll('[role=dialog] [role=tab]').length")
                               .as_int64();
  for (std::size_t tab = 0; tab <= tabs; ++tab) {
    if (tab > 0) {
      click(session, "(//*[@role='dialog']//*[@role='tab'])[" + std::to_string(tab) + "]");
      wait_until_still(session);
    }
    const json::array addresses =
        execute(session, "return [...document.querySelectorAll('[role=dialog] a[href]')].map((link) => link.href)")
            .as_array();
    for (std::size_t index = 0; index < addresses.size(); ++index) {
      Observed::LinkClick link{.dialog = std::string(open), .address = std::string(addresses[index].as_string())};
      click(session, "(//*[@role='dialog']//a[@href])[" + std::to_string(index + 1) + "]");
      const RecordingHandler& handler =
          link.address.starts_with("mailto:") ? static_cast<const RecordingHandler&>(mailer) : browser;
      link.reached_its_handler = handler.wait_for(link.address, patience).has_value();
      link.handler_environment = handler.environment();
      link.page_after = page_state(session);
      link.api_after = has_page_api(session);
      run.link_clicks.push_back(link);
      // Nothing after this step could run in a stranded window.
      if (link.page_after.url != main_url)
        throw std::runtime_error("a click on " + link.address + " took the window to " + link.page_after.url);
    }
  }
  click_button(session, close);
  wait_until_still(session);
}

// The browser hands the redirect page's link to the desktop, which starts the
// program with it: twice here, as a user clicking the link again would. The
// first start has no display, as when the URL handler runs outside the
// graphical session.
void hand_over_sign_in_link(const Session& session, Observed& run) {
  const json::value address = execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      window.heard = [];
      window.__PAIRSWEEP__.listen('auth-callback', (event) => window.heard.push(event.payload));
      window.__PAIRSWEEP__.invoke('get_auth_url', { accountType: 'personal' }).then(done, (error) => done(String(error)));)");
  const std::string state = execute(session, "return new URL(arguments[0]).searchParams.get('state') ?? ''", {address})
                                .as_string()
                                .c_str();
  const std::string link = "quenterby-pairsweep://auth?code=M.C5%2Bcode&state=" + state;
  run.link_starts[0] = start_program({link}, {"DISPLAY", "WAYLAND_DISPLAY"});
  wait_until([&] { return !execute(session, "return window.heard").as_array().empty(); }, patience);
  run.heard_after_first_link = execute(session, "return window.heard");
  run.link_starts[1] = start_program({link});
  std::this_thread::sleep_for(300ms);  // a second event would have arrived by now
  run.heard_after_link = execute(session, "return window.heard");

  run.plain_start = start_program({});
  std::this_thread::sleep_for(300ms);
  run.windows_after_plain_start = window_handles(session).size();
  switch_to_page(session, main_url);
  run.main_after_plain_start = page_state(session);
  run.heard_after_plain_start = execute(session, "return window.heard");
}

// The keyring was unlocked before the program started, as a desktop session's is.
void keep_a_session(const Session& session, Observed& run) {
  run.saved = invoke_from_page(session, "save_session",
                               {{"accessToken", "e2e-access"}, {"refreshToken", "e2e-refresh"}, {"accountType", "business"}});
  run.loaded = invoke_from_page(session, "load_session");
}

// Drives one session through every step and records what it saw; a step
// that fails ends the session, and its message fails every test.
const Observed& application_run() {
  static const Observed recorded = [] {
    Observed run;
    try {
      Driver driver = start_driver(program_output());
      std::optional<Session> session;
      try {
        const StandinProcess standin(frames_drive());
        const RecordingBrowser browser;
        const RecordingMailer mailer;
        const test::XWindowRecord record;
        set_desktop_double_click_time();
        session = create_session(driver, program);
        step("follow the hand-over", [&] { follow_the_hand_over(*session, record, run); });
        step("look at main", [&] { look_at_main(*session, run); });
        step("look at the splash page", [&] { look_at_the_splash_page(*session, run); });
        step("click every link of the About dialog", [&] { click_every_link(*session, browser, mailer, "Info", "OK", run); });
        step("click every link of the User Guide", [&] { click_every_link(*session, browser, mailer, "Help", "Got it", run); });
        step("call commands", [&] { call_commands(*session, run); });
        step("let a frame send the window away", [&] { let_a_frame_send_the_window_away(*session, browser, run); });
        step("hand over a sign-in link", [&] { hand_over_sign_in_link(*session, run); });
        step("keep a session", [&] { keep_a_session(*session, run); });
      } catch (const std::exception& failure) {
        run.failure = failure.what();
      }
      // Ends the program too, which would otherwise take over the next start.
      if (session) delete_session(*session);
      stop_driver(driver);
    } catch (const std::exception& failure) {
      run.failure = failure.what();
    }
    return run;
  }();
  return recorded;
}

json::value ok(json::value value) { return {{"ok", std::move(value)}}; }
json::value err(std::string_view message) { return {{"err", message}}; }

std::string describe(const std::vector<WindowEvent>& events) {
  std::string text;
  for (const WindowEvent& event : events) text += test::describe(event) + "\n";
  return text;
}

std::size_t position(const std::vector<WindowEvent>& events, const std::optional<WindowEvent>& event) {
  if (!event) return events.size();
  return static_cast<std::size_t>(std::ranges::find_if(events, [&](const WindowEvent& seen) {
                                    return seen.kind == event->kind && seen.window == event->window;
                                  }) - events.begin());
}

TEST(Application, StartsWithTheSplashAloneOnScreen) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  const std::vector<WindowEvent>& events = run.windows;
  const auto first_shown = std::ranges::find(events, WindowEvent::mapped, &WindowEvent::kind);
  ASSERT_NE(first_shown, events.end()) << describe(events);
  EXPECT_EQ(std::pair(first_shown->width, first_shown->height), std::pair(splash_width, splash_height))
      << describe(events);
  const std::optional<WindowEvent> main_shown = first_event(events, WindowEvent::mapped, main_width, main_height);
  // Nothing else came up while the splash was there.
  for (auto event = first_shown + 1; event < events.begin() + position(events, main_shown); ++event)
    EXPECT_NE(event->kind, WindowEvent::mapped) << describe(events);

  EXPECT_EQ(std::pair(run.splash_page_picture.width, run.splash_page_picture.height),
            std::pair(splash_width, splash_height));
  EXPECT_GT(run.splash_page_picture.colours, 100u);
}

TEST(Application, TheSplashHandsOverToAFocusedMainWindowAfterThreeSeconds) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.splash_closed) << describe(run.windows);
  const std::vector<WindowEvent>& events = run.windows;
  const std::optional<WindowEvent> splash_shown = first_event(events, WindowEvent::mapped, splash_width, splash_height);
  const std::optional<WindowEvent> main_shown = first_event(events, WindowEvent::mapped, main_width, main_height);
  ASSERT_TRUE(splash_shown && main_shown) << describe(events);
  // The page asks 3000 ms after it has loaded, which is after its window came up.
  EXPECT_GE(main_shown->server_ms - splash_shown->server_ms, 3000u) << describe(events);
  // "main" comes up before the splash goes.
  const std::optional<WindowEvent> splash_gone = first_event_on(events, WindowEvent::unmapped, splash_shown->window);
  EXPECT_LT(position(events, main_shown), position(events, splash_gone)) << describe(events);

  EXPECT_EQ(run.windows_after_splash, std::vector<std::string>{std::string(main_url)});
  EXPECT_EQ(run.main_after_splash.visibility, "visible");
  EXPECT_TRUE(run.main_after_splash.focused);
  EXPECT_EQ(std::pair(run.main_picture.width, run.main_picture.height), std::pair(main_width, main_height));
  EXPECT_GT(run.main_picture.colours, 100u);
  EXPECT_NE(run.main_page_text.find("Sign In Personal"), std::string::npos) << run.main_page_text;
}

TEST(Application, AnswersThePagesCommandsAndRejectsUnknownOnesAndBadArguments) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.app_info, ok({{"version", "v1.0.0"}, {"engine", "Varlo"}, {"status", "OPTIMAL"}}));
  EXPECT_EQ(run.unknown_command, err("command no_such_command not found"));
  EXPECT_TRUE(run.invalid_arguments.as_object().contains("err")) << run.invalid_arguments;
  EXPECT_TRUE(run.invalid_arguments.at("err").as_string().starts_with(
      "invalid args `accountType` for command `get_auth_url`: "))
      << run.invalid_arguments;
}

TEST(Application, GivesThePageTheDesktopsDoubleClickTime) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.double_click_time, json::value(desktop_double_click_ms));
}

TEST(Application, APageOfAnotherOriginInAFrameCannotReachCommands) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.foreign_frame, json::value({{"origin", standin_origin},
                                            {"api", "undefined"},
                                            {"handlers", "undefined"},
                                            {"parentApi", "SecurityError"}}));
  EXPECT_EQ(run.app_info_after_foreign_frame, run.app_info);  // exit_app did not run
}

TEST(Application, AFrameOfAnotherOriginCannotSendTheWindowElsewhereEvenAfterAClick) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.sent_away, standin_origin + "/elsewhere?from=frame");
  EXPECT_EQ(run.after_frame_sent_away.url, main_url);
  EXPECT_TRUE(run.api_after_frame_sent_away);
}

TEST(Application, EveryLinkOfTheAboutDialogAndTheUserGuideGoesToItsHandlerAndTheWindowKeepsItsPage) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  std::vector<std::string> clicked;
  for (const Observed::LinkClick& click : run.link_clicks) {
    SCOPED_TRACE(click.dialog + ": " + click.address);
    clicked.push_back(click.address);
    EXPECT_TRUE(click.reached_its_handler);
    // The handler runs as the user started the program, without what it set for its web processes.
    for (const char* name : {"LP_NUM_THREADS", "WEBKIT_SKIA_ENABLE_CPU_RENDERING"}) {
      const char* own = std::getenv(name);
      const auto given = click.handler_environment.find(name);
      EXPECT_EQ(given == click.handler_environment.end() ? std::nullopt : std::optional(given->second),
                own ? std::optional<std::string>(own) : std::nullopt)
          << name;
    }
    EXPECT_EQ(click.page_after.url, main_url);
    EXPECT_TRUE(click.api_after);
  }
  // The support address, the blog and the web site; the User Guide has no links.
  EXPECT_EQ(clicked, (std::vector<std::string>{"mailto:support@quenterby.example", "https://blog.quenterby.example/",
                                               "https://quenterby.example/"}));
}

TEST(Application, ThePagesBreakNoRuleOfTheirContentPolicy) {
  ASSERT_EQ(application_run().failure, "");
  EXPECT_EQ(policy_violations(), std::vector<std::string>{});
}

TEST(Application, ALaterStartsSignInLinkReachesThePageOnceAndTheLaterStartEndsWithZeroEvenWithoutADisplay) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  for (const Finished& start : run.link_starts) EXPECT_EQ(start.status, 0) << start.error_output;
  EXPECT_EQ(run.heard_after_first_link, json::value({"M.C5+code"}));
  EXPECT_EQ(run.heard_after_link, run.heard_after_first_link);
}

TEST(Application, ALaterStartWithoutArgumentsOnlyBringsMainForward) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.plain_start.status, 0) << run.plain_start.error_output;
  EXPECT_EQ(run.windows_after_plain_start, 1u);
  EXPECT_EQ(run.main_after_plain_start.visibility, "visible");
  EXPECT_TRUE(run.main_after_plain_start.focused);
  EXPECT_EQ(run.heard_after_plain_start, run.heard_after_link);
}

TEST(Application, KeepsASessionInTheKeyring) {
  const Observed& run = application_run();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.saved, ok(true));
  EXPECT_EQ(run.loaded, ok({{"accessToken", "e2e-access"}, {"refreshToken", "e2e-refresh"}, {"accountType", "business"}}));
}

TEST(Application, EndsWith101AndSaysWhyWhenItCannotStart) {
  ASSERT_EQ(application_run().failure, "");  // one program at a time
  const Finished start = start_program({}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(start.status, 101);
  EXPECT_NE(start.error_output.find("Quenterby Pairsweep: failed to run the application: cannot open the display"),
            std::string::npos)
      << start.error_output;
}

}  // namespace
}  // namespace pairsweep::e2e
