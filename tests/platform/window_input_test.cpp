// Real pointer input through XTest. Xvfb runs no window manager, so GTK plays
// its part in a resize. The edges of an undecorated resizable window resize
// it down to its minimum size and no further, a fixed window stays as it is,
// and files, links and text dropped on either window change nothing.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "event_loop_access.hpp"
#include "platform/webview_app.hpp"
#include "program_runs.hpp"
#include "test_environment.hpp"
#include "test_pages.hpp"

// Xlib's macros (None, Bool, Status) come last, after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace pairsweep::platform {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::on_main;
using test::view_showing;

constexpr std::string_view main_url = "app://localhost/main.html";
constexpr std::string_view splash_url = "app://localhost/splash.html";
using pairsweep::test::patience;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << " x " << size.height; }

struct Box {
  int x = 0;
  int y = 0;
  Size size;
};

// Where the window showing `url` is on the screen, as the X server has it,
// and the size GTK has laid its page out at.
struct Placement {
  ::Window xid = 0;
  Box screen;
  Size laid_out;
};

Placement placement_of(std::string_view url) {
  return on_main<Placement>([url] {
    Placement placement;
    WebKitWebView* view = view_showing(url);
    if (!view) return placement;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    placement.xid = gdk_x11_window_get_xid(window);
    gdk_window_get_origin(window, &placement.screen.x, &placement.screen.y);
    placement.screen.size = {gdk_window_get_width(window), gdk_window_get_height(window)};
    placement.laid_out = {gtk_widget_get_allocated_width(GTK_WIDGET(view)),
                          gtk_widget_get_allocated_height(GTK_WIDGET(view))};
    return placement;
  });
}

// The test's own pointer: a second connection to the X server.
class Pointer {
 public:
  Pointer() : display_(XOpenDisplay(nullptr)) {}
  ~Pointer() {
    if (display_) XCloseDisplay(display_);
  }
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  void move(int x, int y) const {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void press() const { button(True); }
  void release() const { button(False); }

  Size size_of(::Window xid) const {
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(display_, xid, &root, &x, &y, &width, &height, &border, &depth)) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
  }

 private:
  void button(int down) const {
    XTestFakeButtonEvent(display_, 1, down, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
};

// A window of the test's own that offers one thing at a time for dragging.
struct DragSource {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  bool text = false;  // text, else a URI
  std::string value;
  int begun = 0;
  int ended = 0;
  int refused = 0;
};

constexpr int source_size = 120;

void supply_drag_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer offered) {
  const auto& source = *static_cast<DragSource*>(offered);
  if (source.text) {
    gtk_selection_data_set_text(data, source.value.c_str(), -1);
  } else {
    gchar* uris[] = {const_cast<gchar*>(source.value.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }
}

void open_drag_source(DragSource& source) {
  source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  source.area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source.window), source.area);
  gtk_window_set_default_size(GTK_WINDOW(source.window), source_size, source_size);
  gtk_window_move(GTK_WINDOW(source.window), 0, 0);  // clear of the centred windows
  gtk_drag_source_set(source.area, GDK_BUTTON1_MASK, nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(source.area, "drag-data-get", G_CALLBACK(supply_drag_data), &source);
  g_signal_connect(source.area, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                     ++static_cast<DragSource*>(data)->begun;
                   }),
                   &source);
  g_signal_connect(source.area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                     ++static_cast<DragSource*>(data)->ended;
                   }),
                   &source);
  // Handled here, so GTK skips sliding the icon back before the drag ends.
  g_signal_connect(source.area, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) {
                     ++static_cast<DragSource*>(data)->refused;
                     return gboolean{TRUE};
                   }),
                   &source);
  gtk_widget_show_all(source.window);
}

void offer(DragSource& source, bool text, std::string value) {
  on_main<int>([&source, text, value = std::move(value)] {
    source.text = text;
    source.value = value;
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (text)
      gtk_target_list_add_text_targets(targets, 0);
    else
      gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_source_set_target_list(source.area, targets);
    gtk_target_list_unref(targets);
    return 0;
  });
}

// Lets the event loop take in what the X server has sent so far, twice over:
// the drop target's answer to the pointer's position comes in a later round.
void let_events_arrive() {
  for (int round = 0; round < 2; ++round)
    on_main<int>([] {
      gdk_display_sync(gdk_display_get_default());
      return 0;
    });
}

struct Drop {
  std::string target;  // label of the window dropped on
  std::string what;
  bool dragged = false;  // the drag began and ended
  bool refused = false;
};

struct Report {
  std::string location;
  std::string text;               // what the page's text field holds
  std::vector<std::string> seen;  // drag events that reached the page
};

struct InputRun {
  std::string failure;  // of the step that ended the run early
  Size main_at_start;
  Size main_grown;
  Size main_shrunk;
  Size splash_at_start;
  Size splash_after_drag;
  std::vector<Drop> drops;
  std::map<std::string, std::string> shown;  // each view's address after the drops, by window label
  std::map<std::string, Report> reports;     // by window label

  // Written on the event-loop thread, read by the driver through on_main.
  std::set<std::string> ready;
  DragSource source;
};

// Drags from the corner's inner pixel by (dx, dy) and lets go.
void drag_corner(const Pointer& pointer, const Box& window, int dx, int dy) {
  const int x = window.x + window.size.width - 2;
  const int y = window.y + window.size.height - 2;
  pointer.move(x, y);
  pointer.press();
  pointer.move(x + dx / 2, y + dy / 2);
  pointer.move(x + dx, y + dy);
  pointer.release();
}

// The window's size once the X server and the page's layout agree on
// `expected`, else the X server's after a generous wait.
Size size_once(const Pointer& pointer, std::string_view url, Size expected) {
  pairsweep::test::wait_until(
      [&] {
        const Placement now = placement_of(url);
        return pointer.size_of(now.xid) == expected && now.laid_out == expected;
      },
      patience);
  return pointer.size_of(placement_of(url).xid);
}

void drop(const Pointer& pointer, InputRun& run, const std::string& target, int x, int y, bool text,
          const std::string& value) {
  DragSource& source = run.source;
  offer(source, text, value);
  const auto [begun, ended, refused] =
      on_main<std::tuple<int, int, int>>([&source] { return std::tuple(source.begun, source.ended, source.refused); });
  Drop result{.target = target, .what = value};
  constexpr int middle = source_size / 2;
  pointer.move(middle, middle);
  pointer.press();
  for (int step = 1; step <= 4; ++step) pointer.move(middle + 5 * step, middle + 5 * step);  // past GTK's threshold
  const bool began =
      pairsweep::test::wait_until([&] { return on_main<int>([&] { return source.begun; }) > begun; }, patience);
  pointer.move(x - 3, y - 3);
  let_events_arrive();
  pointer.move(x, y);
  let_events_arrive();
  pointer.release();
  result.dragged = began && pairsweep::test::wait_until(
                                [&] { return on_main<int>([&] { return source.ended; }) > ended; }, patience);
  result.refused = on_main<int>([&] { return source.refused; }) > refused;
  run.drops.push_back(std::move(result));
}

void play_the_user(App& app, InputRun& run) {
  auto fail = [&](std::string step) {
    run.failure = std::move(step);
    app.exit(1);
  };
  if (!pairsweep::test::wait_until([&] { return on_main<std::size_t>([&] { return run.ready.size(); }) == 2; },
                                   patience))
    return fail("the pages did not load");
  const Pointer pointer;

  const Placement main = placement_of(main_url);
  const Placement splash = placement_of(splash_url);
  const std::pair<std::string, WebKitWebView*> views[] = {
      {"main", on_main<WebKitWebView*>([] { return view_showing(main_url); })},
      {"splashscreen", on_main<WebKitWebView*>([] { return view_showing(splash_url); })},
  };
  run.main_at_start = main.screen.size;
  run.splash_at_start = splash.screen.size;

  // The splash first: had it grown, it would have before "main" grows.
  drag_corner(pointer, splash.screen, 120, 90);
  drag_corner(pointer, main.screen, 100, 80);
  run.main_grown = size_once(pointer, main_url, {main.screen.size.width + 100, main.screen.size.height + 80});
  run.splash_after_drag = pointer.size_of(splash.xid);
  drag_corner(pointer, Box{main.screen.x, main.screen.y, run.main_grown}, -500, -400);
  run.main_shrunk = size_once(pointer, main_url, {800, 600});

  const std::filesystem::path file = std::filesystem::path(test::test_root()) / "dropped.txt";
  std::ofstream(file) << "dropped file\n";
  // Addresses go to the page's plain left half, text to its text field on
  // the right; on "main" both above the splash, which stays on top.
  const std::pair<std::string, Box> targets[] = {{"main", placement_of(main_url).screen},
                                                 {"splashscreen", splash.screen}};
  for (const auto& [label, box] : targets) {
    drop(pointer, run, label, box.x + 60, box.y + 60, false, "file://" + file.string());
    drop(pointer, run, label, box.x + 60, box.y + 60, false, "https://example.com/dropped");
    drop(pointer, run, label, box.x + box.size.width * 3 / 4, box.y + 60, true, "dropped text");
  }

  for (const auto& [label, view] : views)
    run.shown[label] = on_main<std::string>([view] { return std::string(webkit_web_view_get_uri(view)); });
  app.emit_event("report", nullptr);
  if (!pairsweep::test::wait_until([&] { return on_main<std::size_t>([&] { return run.reports.size(); }) == 2; },
                                   patience))
    return fail("the pages did not report");
  app.exit(0);
}

InputRun run_input_session() {
  InputRun run;
  std::jthread user;
  const AssetSource pages = [](std::string_view path) -> std::optional<Served> {
    if (path != "/main.html" && path != "/splash.html") return std::nullopt;
    return Served{test::input_page, "text/html"};
  };
  App app(
      AppConfig{
          .identifier = test::test_identifier,
          .windows =
              {
                  WindowSettings{.label = "main",
                                 .url = "/main.html",
                                 .width = 1000,
                                 .height = 700,
                                 .min_width = 800,
                                 .min_height = 600,
                                 .decorated = false,
                                 .transparent = true},
                  WindowSettings{.label = "splashscreen",
                                 .url = "/splash.html",
                                 .width = 400,
                                 .height = 225,
                                 .decorated = false,
                                 .transparent = true,
                                 .always_on_top = true,
                                 .resizable = false},
              },
          .assets = pages,
      },
      AppHooks{
          .on_ready =
              [&](App& self) {
                open_drag_source(run.source);
                user = std::jthread([&self, &run] { play_the_user(self, run); });
              },
          .on_command =
              [&](App&, Invocation call) {
                if (call.command == "ready") run.ready.insert(call.window);
                if (call.command == "report") {
                  Report& report = run.reports[call.window];
                  report.location = json::value_to<std::string>(call.args.at("location"));
                  report.text = json::value_to<std::string>(call.args.at("text"));
                  report.seen = json::value_to<std::vector<std::string>>(call.args.at("seen"));
                }
                call.reply.ok(nullptr);
              },
      });
  Result<int> status = app.run(0, nullptr);
  user = {};  // joined while the app it drives still exists
  if (run.source.window) gtk_widget_destroy(run.source.window);
  if (!status && run.failure.empty()) run.failure = status.error().message;
  return run;
}

class WindowInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const InputRun recorded = run_input_session();
    run = &recorded;
  }

  static inline const InputRun* run = nullptr;
};

TEST_F(WindowInput, TheCornerOfAResizableWindowResizesItDownToItsMinimumSize) {
  EXPECT_EQ(run->main_at_start, (Size{1000, 700})) << run->failure;
  EXPECT_EQ(run->main_grown, (Size{1100, 780})) << run->failure;
  EXPECT_EQ(run->main_shrunk, (Size{800, 600})) << run->failure;
}

TEST_F(WindowInput, AFixedWindowKeepsItsSize) {
  EXPECT_EQ(run->splash_at_start, (Size{400, 225})) << run->failure;
  EXPECT_EQ(run->splash_after_drag, (Size{400, 225})) << run->failure;
}

TEST_F(WindowInput, FilesLinksAndTextDroppedOnEitherWindowChangeNothing) {
  ASSERT_EQ(run->drops.size(), 6u) << run->failure;
  for (const Drop& drop : run->drops) {
    EXPECT_TRUE(drop.dragged) << drop.what << " on " << drop.target;
    EXPECT_TRUE(drop.refused) << drop.what << " on " << drop.target;
  }
  const std::pair<std::string, std::string_view> pages[] = {{"main", main_url}, {"splashscreen", splash_url}};
  for (const auto& [label, url] : pages) {
    EXPECT_EQ(run->shown.at(label), url);
    // The page answers through the page API, so it is still the app's.
    ASSERT_TRUE(run->reports.contains(label)) << run->failure;
    const Report& report = run->reports.at(label);
    EXPECT_EQ(report.location, url);
    EXPECT_EQ(report.text, "") << label;
    EXPECT_TRUE(report.seen.empty()) << label << " saw " << report.seen.front();
  }
}

}  // namespace
}  // namespace pairsweep::platform
