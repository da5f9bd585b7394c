#pragma once

// The GTK backend's state, shared by its source files; no GTK type leaves them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/page_restarts.hpp"
#include "platform/webview_app.hpp"

namespace pairsweep::platform {

struct Window {
  App::Impl* owner = nullptr;
  std::string label;
  std::string description;  // how messages name it
  WindowPermissions permissions;
  GtkWindow* window = nullptr;  // owned by GTK; this record goes when it is destroyed
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;  // this view's own, so a message names its window
  GtkWidget* placeholder = nullptr;  // the picture over the view until its page has painted
  bool page_painted = false;
  std::string deferred_url;  // a hidden window's page, until a shown one has loaded
  bool load_awaited = false;  // the deferred pages load once this window's page has loaded
  std::string page_url;  // loaded again when the page's process ends
  PageRestarts restarts;
  // Stands for the page now in the view: replaced when its process ends, so
  // that answers to the gone page's calls never reach the page loaded after it.
  std::shared_ptr<const bool> page = std::make_shared<const bool>();
};

struct App::Impl {
  App* app = nullptr;
  AppConfig config;
  AppHooks hooks;
  bool automation = false;
  bool started = false;  // this process runs the windows (not a hand-over)
  int exit_status = 0;
  GtkApplication* application = nullptr;
  GObjectPtr<WebKitWebContext> context;
  std::vector<std::unique_ptr<Window>> windows;
  guint start_source = 0;  // the rest of the start, once the first picture is on screen
  // What the program set for its web processes alone: the programs it starts outside go without.
  std::vector<std::string> web_process_variables;
  bool page_failure_shown = false;  // the dialog about a page that keeps failing

  ~Impl();
  Window* find(std::string_view label) const;
  void forget(const Window* window);
  void deliver_to_all(const std::string& script) const;
  void log(std::string_view line) const;
};

// web_context.cpp: the context with the app scheme and the per-user data folder.
GObjectPtr<WebKitWebContext> create_web_context(App::Impl& impl);
// The environment that the web processes inherit; before any other thread reads it.
// The names of the variables it set.
std::vector<std::string> prepare_web_process_environment();

// window.cpp
// The window without its page, shown at once, with its placeholder when it has one.
GtkWindow* open_window(App::Impl& impl, const WindowSettings& settings);
// The window's page, under the placeholder, in a view related to `related`.
std::unique_ptr<Window> create_window(App::Impl& impl, const WindowSettings& settings, GtkWindow* opened,
                                      WebKitWebView* related);
// Hidden windows' pages load once `shown` has loaded its page, or at once without one.
void load_hidden_pages_after_first_load(App::Impl& impl, Window* shown);
void run_window_operation(GtkWindow* window, std::string_view operation);
// The icon of every window, from the image bytes; bytes of no image give none.
void set_default_window_icon(const std::string& image);

// page_process.cpp: the window loads its page again when the page's process
// ends, and tells the user when it keeps failing.
void attach_page_restarts(Window& window);

// resize_band.cpp: resize edges for undecorated windows, while resizable and not maximized.
void attach_resize_band(WebKitWebView* view);

// bridge.cpp: the page API on the view's content manager.
void attach_bridge(Window& window);
std::string event_delivery_script(std::string_view event, const boost::json::value& payload);
void deliver_script(WebKitWebView* view, const std::string& script);

// links.cpp: the window keeps its page, and nothing is downloaded.
void attach_link_policy(App::Impl& impl, WebKitWebView* view);
// The view's page is gone with its process: it may load its page once more.
void forget_shown_page(WebKitWebView* view);
void refuse_downloads(App::Impl& impl, WebKitWebContext* context);
// The desktop's handler of the address (browser, mail program), in the
// environment the user started the program with. nullopt when it was
// started, else the failure.
std::optional<std::string> open_in_browser(const App::Impl& impl, std::string_view url);

}  // namespace pairsweep::platform
