#include <cstdint>
#include <cstring>
#include <set>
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

void make_transparent(GtkWidget* window) {
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
}

GtkWidget* placeholder_image(const Picture& picture) {
  // The pixels are static data of the program: nothing to copy or free.
  GObjectPtr<GdkPixbuf> pixels(gdk_pixbuf_new_from_data(picture.rgb, GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                                        picture.height, picture.width * 3, nullptr, nullptr));
  return gtk_image_new_from_pixbuf(pixels.get());
}

void load_deferred_pages(App::Impl& impl) {
  for (const std::unique_ptr<Window>& window : impl.windows) {
    if (window->deferred_url.empty()) continue;
    webkit_web_view_load_uri(window->view, window->deferred_url.c_str());
    window->deferred_url.clear();
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer record) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* window = static_cast<Window*>(record);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), record);
  window->load_awaited = false;
  load_deferred_pages(*window->owner);
}

// Whether a frame just drawn shows more than a flat background: a page
// shows its background for a while before its pictures are decoded.
bool shows_content(cairo_t* cairo) {
  cairo_surface_t* target = cairo_get_target(cairo);
  cairo_surface_flush(target);
  cairo_surface_t* image = cairo_surface_map_to_image(target, nullptr);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::set<std::uint32_t> colours;
  if (data && (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 ||
               cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24)) {
    constexpr int grid = 12;
    for (int row = 0; row < grid; ++row)
      for (int column = 0; column < grid; ++column) {
        const int x = (2 * column + 1) * width / (2 * grid);
        const int y = (2 * row + 1) * height / (2 * grid);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
        colours.insert(pixel);
      }
  }
  cairo_surface_unmap_image(target, image);
  return colours.size() > 8;
}

// The picture is drawn over the view, which has just drawn its frame: once
// that frame shows the page's content the picture is no longer drawn.
gboolean on_placeholder_draw(GtkWidget*, cairo_t* cairo, gpointer record) {
  auto* window = static_cast<Window*>(record);
  if (!window->page_painted) window->page_painted = shows_content(cairo);
  return window->page_painted;
}

void on_destroy(GtkWidget*, gpointer record) {
  auto* window = static_cast<Window*>(record);
  g_signal_handlers_disconnect_by_data(window->content.get(), window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  if (window->placeholder) g_signal_handlers_disconnect_by_data(window->placeholder, window);
  if (window->load_awaited) load_deferred_pages(*window->owner);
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

// The page's view goes under the placeholder picture, which stays on top
// until the page has painted.
GtkOverlay* content_of(GtkWindow* window) { return GTK_OVERLAY(gtk_bin_get_child(GTK_BIN(window))); }

GtkWidget* placeholder_of(GtkWindow* window) {
  GList* overlays = gtk_container_get_children(GTK_CONTAINER(content_of(window)));
  GtkWidget* picture = nullptr;
  for (GList* item = overlays; item; item = item->next)
    if (GTK_IS_IMAGE(item->data)) picture = GTK_WIDGET(item->data);
  g_list_free(overlays);
  return picture;
}

}  // namespace

GtkWindow* open_window(App::Impl& impl, const WindowSettings& settings) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* shell = GTK_WINDOW(window);
  gtk_window_set_application(shell, impl.application);
  if (!settings.title.empty()) gtk_window_set_title(shell, settings.title.c_str());
  gtk_window_set_decorated(shell, settings.decorated);
  gtk_window_set_keep_above(shell, settings.always_on_top);
  gtk_window_set_resizable(shell, settings.resizable);
  GtkWidget* content = gtk_overlay_new();
  // GTK sizes a fixed window by its content, so the content asks for the size.
  if (settings.resizable)
    gtk_window_set_default_size(shell, settings.width, settings.height);
  else
    gtk_widget_set_size_request(content, settings.width, settings.height);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(shell, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (settings.centered) gtk_window_set_position(shell, GTK_WIN_POS_CENTER);
  if (settings.transparent) make_transparent(window);
  gtk_window_set_focus_on_map(shell, settings.focus);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show(content);
  if (settings.placeholder.rgb) {
    GtkWidget* picture = placeholder_image(settings.placeholder);
    gtk_overlay_add_overlay(GTK_OVERLAY(content), picture);
    gtk_widget_show(picture);
  }
  if (settings.visible) {
    gtk_widget_show(window);
    if (settings.focus) gtk_window_present(shell);
  }
  return shell;
}

std::unique_ptr<Window> create_window(App::Impl& impl, const WindowSettings& settings, GtkWindow* opened,
                                      WebKitWebView* related) {
  auto record = std::make_unique<Window>();
  record->owner = &impl;
  record->label = settings.label;
  record->description = settings.description.empty() ? "the window \"" + settings.label + "\"" : settings.description;
  record->permissions = settings.permissions;
  record->content.reset(webkit_user_content_manager_new());
  record->window = opened;
  record->placeholder = placeholder_of(opened);
  if (record->placeholder) g_signal_connect(record->placeholder, "draw", G_CALLBACK(on_placeholder_draw), record.get());
  record->view = create_view(impl, record->content.get(), related);
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(record->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(content_of(opened)), GTK_WIDGET(record->view));

  attach_bridge(*record);
  attach_link_policy(impl, record->view);
  attach_resize_band(record->view);
  attach_page_restarts(*record);
  // WebKit's own drop handling would load a dropped file or link in place of
  // the page, away from the page API; a drop has no effect instead.
  gtk_drag_dest_unset(GTK_WIDGET(record->view));
  g_signal_connect(opened, "destroy", G_CALLBACK(on_destroy), record.get());
  if (impl.automation) g_signal_connect(record->view, "close", G_CALLBACK(on_view_close), opened);

  std::string url(app_origin);
  if (!settings.url.starts_with('/')) url += '/';
  url += settings.url;
  record->page_url = url;
  if (settings.visible)
    webkit_web_view_load_uri(record->view, url.c_str());
  else
    record->deferred_url = std::move(url);
  gtk_widget_show(GTK_WIDGET(record->view));
  // The window came up before its view existed: the view takes the focus
  // that GTK gives the first focusable child of a window it shows.
  gtk_widget_grab_focus(GTK_WIDGET(record->view));
  return record;
}

// The windows share one web process: a large hidden page loading alongside
// would hold up the shown one's.
void load_hidden_pages_after_first_load(App::Impl& impl, Window* shown) {
  if (!shown) return load_deferred_pages(impl);
  shown->load_awaited = true;
  g_signal_connect(shown->view, "load-changed", G_CALLBACK(on_load_changed), shown);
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
