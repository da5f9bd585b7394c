// The real application under a virtual display and a private session bus. A
// driver thread plays the user and the browser's redirect while the event
// loop runs on the main thread; GTK is touched only on the main thread.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "platform/event_loop_access.hpp"
#include "program_runs.hpp"
#include "shell/startup.hpp"

namespace pairsweep {
namespace {

using platform::test::on_main;
using test::wait_until;

constexpr const char* later_start_variable = "PAIRSWEEP_SHELL_TEST_LATER_START";
constexpr const char* blocked_exit_variable = "PAIRSWEEP_SHELL_TEST_EXIT_WHILE_BLOCKED";

std::string own_executable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct WindowState {
  GtkWindow* window = nullptr;  // names the window only while it exists
  std::string page;  // the address its view shows; empty before the view is there
  bool exists = false;
  bool visible = false;
  bool loaded = false;
  bool decorated = true;
  bool resizable = false;
  bool view_focused = false;
  int width = 0;  // the current size when visible, else the default size
  int height = 0;
  int icon_width = 0;
  WebKitWebView* view = nullptr;
};

// An application window's state; a window comes up before its view is there.
WindowState state_of(GtkWindow* window) {
  WindowState state;
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  if (!content || !GTK_IS_OVERLAY(content)) return state;
  WebKitWebView* view = platform::test::view_of(window);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  state = {.window = window,
           .page = uri ? uri : "",
           .exists = true,
           .visible = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window))),
           .loaded = view && !webkit_web_view_is_loading(view),
           .decorated = static_cast<bool>(gtk_window_get_decorated(window)),
           .resizable = static_cast<bool>(gtk_window_get_resizable(window)),
           .view_focused = view && gtk_widget_is_focus(GTK_WIDGET(view)),
           .view = view};
  GList* icons = gtk_window_get_default_icon_list();
  if (icons) state.icon_width = gdk_pixbuf_get_width(GDK_PIXBUF(icons->data));
  g_list_free(icons);
  if (state.visible)
    gtk_window_get_size(window, &state.width, &state.height);
  else
    gtk_window_get_default_size(window, &state.width, &state.height);
  return state;
}

// Every window of the application; event-loop thread only.
std::vector<WindowState> all_windows() {
  std::vector<WindowState> states;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (WindowState state = state_of(GTK_WINDOW(item->data)); state.exists) states.push_back(std::move(state));
  g_list_free(toplevels);
  return states;
}

WindowState window_showing(std::string_view page) {
  for (WindowState& state : all_windows())
    if (state.page == "app://localhost" + std::string(page)) return state;
  return {};
}

// A window coming up, seen from its own map event on the event loop, so that
// however slowly the program starts the record shows what the user saw.
struct Shown {
  std::chrono::steady_clock::time_point at;
  GtkWindow* window = nullptr;
  std::vector<WindowState> windows;  // every window as it was then
};

std::vector<Shown> shown_windows;  // event-loop thread only

gboolean record_shown_window(GSignalInvocationHint*, guint, const GValue* parameters, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(parameters));
  if (GTK_IS_WINDOW(widget) && gtk_widget_is_toplevel(widget))
    if (WindowState state = state_of(GTK_WINDOW(widget)); state.exists)
      shown_windows.push_back({std::chrono::steady_clock::now(), state.window, all_windows()});
  return TRUE;
}

void record_shown_windows() {
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, record_shown_window, nullptr, nullptr);
}

WindowState window_on_main(std::string_view page) {
  return on_main<WindowState>([page] { return window_showing(page); });
}

// Runs an async function body in the main page's own world; its result as JSON text.
std::string run_in_main_page(const std::string& body) {
  std::promise<std::string> answer;
  on_main<int>([&] {
    WebKitWebView* view = window_showing("/index.html").view;
    webkit_web_view_call_async_javascript_function(
        view, ("return JSON.stringify(await (async () => {" + body + "})());").c_str(), -1, nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          auto& promise = *static_cast<std::promise<std::string>*>(data);
          if (!value) {
            promise.set_value(std::string("script failed: ") + error->message);
            g_error_free(error);
            return;
          }
          gchar* text = jsc_value_to_string(value);
          promise.set_value(text);
          g_free(text);
          g_object_unref(value);
        },
        &answer);
    return 0;
  });
  return answer.get_future().get();
}

// A later start of the program with one argument.
test::Finished start_again(const std::string& argument) {
  return test::run_program({own_executable(), argument}, {{later_start_variable, "1"}});
}

struct ApplicationRun {
  int status = -1;
  bool timed_out = false;
  std::vector<Shown> shown;  // up to the splash's end
  bool splash_closed = false;
  WindowState main_after_splash;
  test::Finished later_starts[2];
  std::string codes;  // the "auth-callback" payloads the main page heard, as JSON
};

// The user's session: the splash hands over to "main", the sign-in link
// arrives twice through later starts, and the close dialog exits.
void drive(ApplicationRun& run) {
  // The splash page asks for the hand-over 3000 ms after it has loaded.
  run.splash_closed = wait_until(
      [] {
        return on_main<bool>([] {
          if (shown_windows.size() < 2) return false;  // "main" is not up yet
          return std::ranges::none_of(all_windows(), [](const WindowState& state) {
            return state.window == shown_windows.front().window;
          });
        });
      },
      test::patience);
  run.shown = on_main<std::vector<Shown>>([] { return shown_windows; });
  wait_until([] { return window_on_main("/index.html").loaded; }, test::patience);
  run.main_after_splash = window_on_main("/index.html");

  const std::string state = run_in_main_page(R"(
      window.heard = [];
      window.__PAIRSWEEP__.listen('auth-callback', (event) => window.heard.push(event.payload));
      const address = await window.__PAIRSWEEP__.invoke('get_auth_url', { accountType: 'personal' });
      return new URL(address).searchParams.get('state');)");
  const std::string link = "quenterby-pairsweep://auth?code=M.C5%2Bcode&state=" +
                           (state.size() > 2 ? state.substr(1, state.size() - 2) : std::string());
  for (test::Finished& start : run.later_starts) start = start_again(link);
  wait_until([] { return run_in_main_page("return window.heard.length;") != "0"; }, test::patience);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a second event would have arrived by now
  run.codes = run_in_main_page("return window.heard;");

  // Not waited for: the run may end before the page's script returns.
  on_main<int>([] {
    webkit_web_view_evaluate_javascript(window_showing("/index.html").view, "window.__PAIRSWEEP__.invoke('exit_app')",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
  });
}

const ApplicationRun& application_run() {
  static const ApplicationRun recorded = [] {
    ApplicationRun run;
    // Should the session stall, the run still ends.
    const guint limit = g_timeout_add_seconds(
        300,
        [](gpointer timed_out) {
          *static_cast<bool*>(timed_out) = true;
          g_application_quit(g_application_get_default());
          return G_SOURCE_REMOVE;
        },
        &run.timed_out);
    record_shown_windows();
    std::thread driver([&run] { drive(run); });
    std::string program = own_executable();
    char* argv[] = {program.data(), nullptr};
    run.status = run_application(1, argv);
    driver.join();
    if (!run.timed_out) g_source_remove(limit);
    return run;
  }();
  return recorded;
}

// The state of `window` when `shown` came up.
WindowState state_when(const Shown& shown, GtkWindow* window) {
  for (const WindowState& state : shown.windows)
    if (state.window == window) return state;
  return {};
}

TEST(Application, StartsWithOnlyTheSplashWindowShown) {
  const ApplicationRun& run = application_run();
  ASSERT_FALSE(run.shown.empty());
  GtkWindow* main_window = run.main_after_splash.window;
  ASSERT_NE(run.shown.front().window, main_window);
  const WindowState splash = state_when(run.shown.front(), run.shown.front().window);
  ASSERT_TRUE(splash.exists);
  EXPECT_TRUE(splash.visible);
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(400, 225));
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorated);

  const WindowState main = state_when(run.shown.front(), main_window);
  ASSERT_TRUE(main.exists);
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1000, 700));
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.decorated);
  EXPECT_EQ(run.main_after_splash.icon_width, 256);  // the application's logo
}

TEST(Application, TheSplashPageHandsOverToMain) {
  const ApplicationRun& run = application_run();
  EXPECT_TRUE(run.splash_closed);
  ASSERT_EQ(run.shown.size(), 2u);
  const Shown& main = run.shown.back();
  EXPECT_EQ(main.window, run.main_after_splash.window);
  // The page asks 3000 ms after it has loaded, which is after its window came up.
  EXPECT_GE(main.at - run.shown.front().at, std::chrono::milliseconds(3000));
  EXPECT_TRUE(state_when(main, run.shown.front().window).exists) << "the splash goes only after main is up";
  EXPECT_TRUE(run.main_after_splash.visible);
  EXPECT_TRUE(run.main_after_splash.view_focused);
}

TEST(Application, ALaterStartsSignInLinkReachesThePageOnceThenExitAppEndsWithZero) {
  const ApplicationRun& run = application_run();
  for (const test::Finished& start : run.later_starts) EXPECT_EQ(start.status, 0) << start.error_output;
  EXPECT_EQ(run.codes, R"(["M.C5+code"])");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
}

bool keyring_prompt_shown() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.gnome.keyring.SystemPrompter"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean shown = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &shown);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return shown;
}

// The user's part in a run whose keyring has nothing unlocked: the page keeps
// a session, the store waits on the keyring's password prompt, which nobody
// answers, and the close dialog exits.
void exit_while_a_store_waits_on_the_prompt() {
  if (!wait_until([] { return window_on_main("/index.html").loaded; }, test::patience)) {
    std::cerr << "the main page did not load" << std::endl;
    std::_Exit(2);
  }
  run_in_main_page(R"(
      window.__PAIRSWEEP__.invoke('save_session',
                                  { accessToken: 'waiting', refreshToken: 'waiting', accountType: 'personal' });
      return true;)");
  if (!wait_until(keyring_prompt_shown, test::patience)) {
    std::cerr << "the keyring did not prompt" << std::endl;
    std::_Exit(3);
  }
  on_main<int>([] {
    webkit_web_view_evaluate_javascript(window_showing("/index.html").view, "window.__PAIRSWEEP__.invoke('exit_app')",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
  });
}

TEST(Exit, ExitAppEndsTheProgramWithZeroWhileATaskWaitsOnAKeyringPrompt) {
  // Without the wind-down, the program would wait for the store for ever.
  const test::Finished run =
      test::run_program({"/usr/bin/timeout", "600", own_executable()}, {{blocked_exit_variable, "1"}});
  EXPECT_EQ(run.status, 0) << run.error_output;
}

TEST(Application, AConfigurationWithoutTheSplashWindowDoesNotStart) {
  application_run();  // one application at a time
  std::string program = own_executable();
  char* argv[] = {program.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int status = run_application(1, argv, [](platform::AssetSource pages) {
    Result<AppConfiguration> configuration = build_configuration(std::move(pages));
    std::erase_if(configuration->app.windows, [](const auto& window) { return window.label == "splashscreen"; });
    return configuration;
  });
  const std::string error_output = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_NE(error_output.find("Quenterby Pairsweep: the start-up hook failed"), std::string::npos) << error_output;
}

}  // namespace
}  // namespace pairsweep

int main(int argc, char** argv) {
  // A later start: the application itself, which hands over and ends.
  if (std::getenv(pairsweep::later_start_variable)) return pairsweep::run_application(argc, argv);
  if (std::getenv(pairsweep::blocked_exit_variable)) {
    std::thread user(pairsweep::exit_while_a_store_waits_on_the_prompt);
    user.detach();  // the process ends while the store still waits
    return pairsweep::run_application(argc, argv);
  }

  char pattern[] = "/tmp/pairsweep-shell-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to wait for
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(root);
  return result;
}
