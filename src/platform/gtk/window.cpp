#include <string>

#include "platform/gtk/app_impl.hpp"

namespace pairsweep::platform {

namespace {

// Transparent windows paint nothing themselves; the page draws every pixel.
gboolean clear_background(GtkWidget*, cairo_t* cairo, gpointer) {
  cairo_save(cairo);
  cairo_set_source_rgba(cairo, 0, 0, 0, 0);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cairo);
  cairo_restore(cairo);
  return FALSE;
}

void make_transparent(GtkWidget* window, WebKitWebView* view) {
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

void on_destroy(GtkWidget*, gpointer record) {
  auto* window = static_cast<Window*>(record);
  g_signal_handlers_disconnect_by_data(window->content.get(), window);
  window->owner->forget(window);
}

// Only an automation client closes views (WebDriver's "close window"); a
// page's window.close() changes nothing.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

WebKitWebView* create_view(const App::Impl& impl, WebKitUserContentManager* content, WebKitWebView* related) {
  // A related view shares the first view's web process and takes its
  // automation setting from it (WebKit refuses the property on such a view).
  GObject* view = related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                               "user-content-manager", content, nullptr))
                          : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context.get(),
                                                               "user-content-manager", content,
                                                               "is-controlled-by-automation", impl.automation ? TRUE : FALSE,
                                                               nullptr));
  return WEBKIT_WEB_VIEW(view);
}

void begin_drag(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

}  // namespace

std::unique_ptr<Window> create_window(App::Impl& impl, const WindowSettings& settings, WebKitWebView* related) {
  auto record = std::make_unique<Window>();
  record->owner = &impl;
  record->label = settings.label;
  record->permissions = settings.permissions;
  record->content.reset(webkit_user_content_manager_new());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = GTK_WINDOW(window);
  record->view = create_view(impl, record->content.get(), related);
  gtk_window_set_application(record->window, impl.application);
  if (!settings.title.empty()) gtk_window_set_title(record->window, settings.title.c_str());
  gtk_window_set_decorated(record->window, settings.decorated);
  gtk_window_set_keep_above(record->window, settings.always_on_top);
  gtk_window_set_resizable(record->window, settings.resizable);
  // GTK sizes a fixed window by its content, so the view asks for the size.
  if (settings.resizable)
    gtk_window_set_default_size(record->window, settings.width, settings.height);
  else
    gtk_widget_set_size_request(GTK_WIDGET(record->view), settings.width, settings.height);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(record->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (settings.centered) gtk_window_set_position(record->window, GTK_WIN_POS_CENTER);
  if (settings.transparent) make_transparent(window, record->view);
  gtk_window_set_focus_on_map(record->window, settings.focus);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));

  attach_bridge(*record);
  attach_link_policy(record->view);
  attach_resize_band(record->view);
  // WebKit's own drop handling would load a dropped file or link in place of
  // the page, away from the page API; a drop has no effect instead.
  gtk_drag_dest_unset(GTK_WIDGET(record->view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), record.get());
  if (impl.automation) g_signal_connect(record->view, "close", G_CALLBACK(on_view_close), window);

  std::string url(app_origin);
  if (!settings.url.starts_with('/')) url += '/';
  url += settings.url;
  webkit_web_view_load_uri(record->view, url.c_str());

  gtk_widget_show(GTK_WIDGET(record->view));
  if (settings.visible) {
    gtk_widget_show(window);
    if (settings.focus) gtk_window_present(record->window);
  }
  return record;
}

void set_default_window_icon(const std::string& image) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool decoded =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.data()), image.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixels = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // Whole size: the window manager scales it for each place it is shown.
  if (pixels) gtk_window_set_default_icon(pixels);
}

void run_window_operation(GtkWindow* window, std::string_view operation) {
  if (operation == "minimize") {
    gtk_window_iconify(window);
  } else if (operation == "toggleMaximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else if (operation == "startDragging") {
    begin_drag(window);
  }
}

}  // namespace pairsweep::platform
