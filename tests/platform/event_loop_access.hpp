#pragma once

// For tests whose driver thread plays the user while the event loop runs on
// the main thread: GTK is reached only on that thread.

#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/main_thread.hpp"

namespace pairsweep::platform::test {

// Runs `task` on the event-loop thread and waits for its result.
template <class T>
T on_main(std::function<T()> task) {
  auto packaged = std::make_shared<std::packaged_task<T()>>(std::move(task));
  std::future<T> result = packaged->get_future();
  post_to_main([packaged] { (*packaged)(); });
  return result.get();
}

// The web view that shows `url`, or null; event-loop thread only.
inline WebKitWebView* view_showing(std::string_view url) {
  WebKitWebView* match = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      const char* shown = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
      if (shown && url == shown) match = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(toplevels);
  return match;
}

}  // namespace pairsweep::platform::test
