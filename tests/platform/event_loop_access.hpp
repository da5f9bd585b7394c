#pragma once

// For tests whose driver thread plays the user while the event loop runs on
// the main thread: GTK is reached only on that thread.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/main_thread.hpp"
#include "platform/webview_app.hpp"
#include "process_memory.hpp"

namespace pairsweep::platform::test {

// Runs `task` on the event-loop thread and waits for its result.
template <class T>
T on_main(std::function<T()> task) {
  auto packaged = std::make_shared<std::packaged_task<T()>>(std::move(task));
  std::future<T> result = packaged->get_future();
  post_to_main([packaged] { (*packaged)(); });
  return result.get();
}

// For a hung session only: under a sanitizer on a busy machine a sound one is slow.
inline constexpr int session_limit_ms = 300000;
inline constexpr int session_failed = 99;

// Ends the run after a while; the returned source goes when the run is over.
inline guint exit_after(App& app, int delay_ms, int status) {
  struct Exit {
    App* app;
    int status;
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms),
      [](gpointer data) {
        auto* exit = static_cast<Exit*>(data);
        exit->app->exit(exit->status);
        return G_SOURCE_REMOVE;
      },
      new Exit{&app, status}, [](gpointer data) { delete static_cast<Exit*>(data); });
}

inline void remove_source(guint id) {
  if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
}

// The web view of an application window (under its placeholder picture), or null.
inline WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  GtkWidget* view = content && GTK_IS_OVERLAY(content) ? gtk_bin_get_child(GTK_BIN(content)) : nullptr;
  return view && WEBKIT_IS_WEB_VIEW(view) ? WEBKIT_WEB_VIEW(view) : nullptr;
}

// The web view that shows `url`, or null; event-loop thread only.
inline WebKitWebView* view_showing(std::string_view url) {
  WebKitWebView* match = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (WebKitWebView* view = view_of(GTK_WINDOW(item->data))) {
      const char* shown = webkit_web_view_get_uri(view);
      if (shown && url == shown) match = view;
    }
  }
  g_list_free(toplevels);
  return match;
}

// Lets the event loop wind down what finished runs left behind: their web and
// network processes end only then, and a network process writes the pages'
// storage before it ends. Until then a later run in this process may read the
// data folder first. False if some still run after `limit_ms`.
inline bool let_web_processes_end(int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const auto running = [] {
    const std::vector<pairsweep::test::ProcessEntry> processes = pairsweep::test::all_processes();
    return std::ranges::any_of(pairsweep::test::descendants(processes, getpid()),
                               [](const pairsweep::test::ProcessEntry& process) { return process.name.starts_with("WebKit"); });
  };
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20000);
  }
  return true;
}

}  // namespace pairsweep::platform::test
