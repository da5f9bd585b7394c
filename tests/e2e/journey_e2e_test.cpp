// A user's way through the main page in the real program: sign in through the
// system browser and the stand-in identity service, see the account on the
// home screen, restart, log out, come back with an expired token, and exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "file_bytes.hpp"

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using test::Finished;
using test::wait_until;

using Environment = std::map<std::string, std::string>;

std::string value_of(const Environment& environment, const std::string& name) {
  const auto found = environment.find(name);
  return found == environment.end() ? "(unset)" : found->second;
}

struct Observed {
  std::string failure;  // of the step that ended the journey early

  bool sign_in_shown = false;
  bool waiting_shown = false;
  Finished link_start;
  std::string home_text;
  json::value stored_after_sign_in;
  bool dark_after_toggle = false;
  bool about_shown = false;
  bool guide_shown = false;
  bool close_dialog_shown = false;
  bool still_running_after_stay = false;

  bool dark_after_restart = true;
  std::string home_text_after_restart;
  bool sign_in_after_logout = false;
  json::value stored_after_logout;

  bool session_expired_shown = false;
  std::optional<int> exit_status;
  std::vector<std::string> opened_in_browser;

  // The program started without the variables it sets for its web processes,
  // then, at the exit, with the user's own LP_NUM_THREADS=3.
  std::vector<Environment> web_processes_at_sign_in;
  Environment browser_at_sign_in;
  Environment browser_at_exit;
};

// A program that starts `binary` without the variables the program sets for
// its web processes, whatever this test's own environment holds, and with
// `user_settings` (shell assignments) on top.
std::string started_by_user(const std::string& binary, const std::string& name, const std::string& user_settings) {
  const std::filesystem::path wrapper = private_root() / name;
  std::ofstream(wrapper) << "#!/bin/sh\nunset LP_NUM_THREADS WEBKIT_SKIA_ENABLE_CPU_RENDERING\n"
                         << user_settings << "\nexec '" << binary << "' \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper.string();
}

// The environments of the web processes that programs of this test started.
std::vector<Environment> web_process_environments() {
  const std::string root = private_root().string();
  std::vector<Environment> found;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    if (test::read_file_bytes(process.path() / "comm") != "WebKitWebProces\n") continue;  // cut at 15 bytes
    Environment environment = environment_in(process.path() / "environ");
    if (environment["PAIRSWEEP_TEST_ROOT"] == root) found.push_back(std::move(environment));
  }
  return found;
}

// GL runs in software where no DRM render node is, as under Xvfb on a machine without a GPU.
bool has_render_node() {
  std::error_code error;
  for (const auto& device : std::filesystem::directory_iterator("/dev/dri", error))
    if (device.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Keeps `name`-light.png and `name`-dark.png of the settled page; dark mode stays on.
void take_light_and_dark_screenshots(const Session& session, const std::string& name) {
  wait_until_still(session);
  take_screenshot(session, name + "-light.png");
  toggle_dark_mode(session);
  take_screenshot(session, name + "-dark.png");
}

// Opens a dialog from the title bar, keeps its picture, and closes it again.
bool look_at_dialog(const Session& session, std::string_view open, std::string_view shows, std::string_view close,
                    const std::string& picture) {
  click_button(session, open);
  const bool shown = wait_for_text(session, shows);
  wait_until_still(session);
  take_screenshot(session, picture);
  click_button(session, close);
  return shown && wait_for_no_text(session, shows);
}

void first_run(const Driver& driver, RecordingBrowser& browser, Observed& run) {
  ProgramRun program_run(driver, started_by_user(program, "start-program", ""));
  const Session& session = program_run.session;
  wait_for_main_page(session);
  run.sign_in_shown = wait_for_text(session, "Sign In Personal");
  take_light_and_dark_screenshots(session, "signin");
  toggle_dark_mode(session);

  const std::string authorize = start_sign_in(session, browser, "Sign In Personal");
  run.browser_at_sign_in = browser.environment();
  // The journey's first program: every web process of this test is its own.
  run.web_processes_at_sign_in = web_process_environments();
  run.waiting_shown = wait_for_text(session, "Authenticating with Microsoft");
  wait_until_still(session);
  take_screenshot(session, "signin-waiting.png");
  run.link_start = complete_sign_in(authorize);

  wait_for_text(session, "ada.lindqvist@example.com");
  wait_until_still(session);
  wait_until([&] { return execute(session, "return !!document.querySelector('[data-chart-drawn=true]')").as_bool(); },
             test::patience);
  run.home_text = page_text(session);
  // Sign-in stores the session in the background, too.
  wait_until(
      [&] {
        run.stored_after_sign_in = invoke_from_page(session, "load_session");
        return run.stored_after_sign_in.at("ok").at("accessToken") == "standin-token";
      },
      test::patience);
  take_light_and_dark_screenshots(session, "home");
  run.dark_after_toggle = root_is_dark(session);
  run.about_shown = look_at_dialog(session, "Info", "Company & product information", "OK", "about-dark.png");
  run.guide_shown = look_at_dialog(session, "Help", "Software User Guide", "Got it", "guide-dark.png");
  toggle_dark_mode(session);
  look_at_dialog(session, "Info", "Company & product information", "OK", "about-light.png");
  look_at_dialog(session, "Help", "Software User Guide", "Got it", "guide-light.png");
  run.close_dialog_shown = look_at_dialog(session, "Close", "Close Application?", "No, Stay", "close-light.png");
  run.still_running_after_stay = page_state(session).url == main_url;
}

void restart_and_log_out(const Driver& driver, Observed& run) {
  ProgramRun program_run(driver);
  const Session& session = program_run.session;
  wait_for_main_page(session);
  run.dark_after_restart = root_is_dark(session);
  wait_for_text(session, "ada.lindqvist@example.com");
  run.home_text_after_restart = page_text(session);

  click_button(session, "Logout");
  run.sign_in_after_logout = wait_for_text(session, "Sign In Personal");
  // The page clears the store in the background while it shows the sign-in
  // screen: wait for the store to be empty rather than read it once.
  const json::value cleared = {{"ok", {{"accessToken", nullptr}, {"refreshToken", nullptr}, {"accountType", nullptr}}}};
  wait_until([&] { return (run.stored_after_logout = invoke_from_page(session, "load_session")) == cleared; },
             test::patience);
  // The next start finds a token that the service no longer accepts.
  invoke_from_page(session, "save_session", {{"accessToken", "expired-token"}, {"accountType", "personal"}});
}

void come_back_expired_and_exit(const Driver& driver, RecordingBrowser& browser, Observed& run) {
  ExitRecorder recorder;
  ProgramRun program_run(driver, started_by_user(recorder.binary(), "start-program-lp3", "export LP_NUM_THREADS=3"));
  const Session& session = program_run.session;
  wait_for_main_page(session);
  run.session_expired_shown = wait_for_text(session, "Session Expired");
  take_light_and_dark_screenshots(session, "session-expired");

  browser.forget();
  click_button(session, "Close");
  wait_for_text(session, "Close Application?");
  wait_until_still(session);
  take_screenshot(session, "close-dark.png");
  try {
    click_button(session, "Yes, Exit");
  } catch (const std::exception&) {
    // The program may end before the driver has answered the click.
  }
  run.exit_status = recorder.wait_for_exit();
  browser.wait_for("https://", test::patience);
  run.opened_in_browser = browser.addresses();
  run.browser_at_exit = browser.environment();
}

const Observed& journey() {
  static const Observed recorded = [] {
    Observed run;
    run.failure = run_journey([&](const Driver& driver) {
      StandinProcess standin;
      RecordingBrowser browser;
      step("sign in on the first run", [&] { first_run(driver, browser, run); });
      step("restart and log out", [&] { restart_and_log_out(driver, run); });
      step("come back expired and exit", [&] { come_back_expired_and_exit(driver, browser, run); });
    });
    return run;
  }();
  return recorded;
}

TEST(Journey, SignsInWithAPersonalAccountThroughTheSystemBrowser) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.sign_in_shown);
  EXPECT_TRUE(run.waiting_shown);
  EXPECT_EQ(run.link_start.status, 0) << run.link_start.error_output;
  // The stand-in's user and quota: 5 GiB in all.
  EXPECT_TRUE(contains(run.home_text, "Ada Lindqvist")) << run.home_text;
  EXPECT_TRUE(contains(run.home_text, "ada.lindqvist@example.com")) << run.home_text;
  EXPECT_TRUE(contains(run.home_text, "Personal Account")) << run.home_text;
  EXPECT_TRUE(contains(run.home_text, "5 GB")) << run.home_text;
  EXPECT_TRUE(contains(run.home_text, "REGION: Sweden")) << run.home_text;
  const json::object& stored = run.stored_after_sign_in.at("ok").as_object();
  EXPECT_EQ(stored.at("accessToken"), "standin-token");
  EXPECT_TRUE(stored.at("refreshToken").is_string());
  EXPECT_EQ(stored.at("accountType"), "personal");
}

TEST(Journey, DarkModeAndTheTitleBarDialogs) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.dark_after_toggle);
  EXPECT_TRUE(run.about_shown);
  EXPECT_TRUE(run.guide_shown);
  EXPECT_TRUE(run.close_dialog_shown);
  EXPECT_TRUE(run.still_running_after_stay);
  EXPECT_FALSE(run.dark_after_restart);
}

TEST(Journey, ARestartKeepsTheSessionFromTheKeyringAndLogoutClearsIt) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(contains(run.home_text_after_restart, "Ada Lindqvist")) << run.home_text_after_restart;
  EXPECT_TRUE(run.sign_in_after_logout);
  EXPECT_EQ(run.stored_after_logout,
            json::value({{"ok", {{"accessToken", nullptr}, {"refreshToken", nullptr}, {"accountType", nullptr}}}}));
}

TEST(Journey, AnExpiredTokenShowsSessionExpired) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.session_expired_shown);
}

TEST(Journey, YesExitOpensTheProductPageAndEndsWithZero) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.opened_in_browser, std::vector<std::string>{"https://quenterby.example/pairsweep"});
  const std::string printed = test::read_file_bytes(program_output());
  EXPECT_EQ(run.exit_status, 0) << "the program's last words:\n" << printed.substr(printed.size() - std::min<std::size_t>(printed.size(), 4000));
}

// Where GL runs in software the program sets WEBKIT_SKIA_ENABLE_CPU_RENDERING
// and LP_NUM_THREADS for its web processes; the browser and mail program it
// starts run as the user started the program.
TEST(Journey, TheBrowserRunsWithoutWhatTheProgramSetForItsWebProcesses) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  if (has_render_node()) GTEST_SKIP() << "GL may run on a GPU here: the program sets nothing for its web processes";
  ASSERT_FALSE(run.web_processes_at_sign_in.empty());
  for (const Environment& environment : run.web_processes_at_sign_in) {
    EXPECT_EQ(value_of(environment, "LP_NUM_THREADS"), "2");
    EXPECT_EQ(value_of(environment, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  }
  ASSERT_NE(value_of(run.browser_at_sign_in, "PAIRSWEEP_TEST_ROOT"), "(unset)") << "no environment recorded";
  EXPECT_EQ(value_of(run.browser_at_sign_in, "LP_NUM_THREADS"), "(unset)");
  EXPECT_EQ(value_of(run.browser_at_sign_in, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "(unset)");
}

TEST(Journey, AVariableTheUserSetReachesTheBrowserAsTheUserSetIt) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(value_of(run.browser_at_exit, "LP_NUM_THREADS"), "3");
  EXPECT_EQ(value_of(run.browser_at_exit, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "(unset)");
}

}  // namespace
}  // namespace pairsweep::e2e
