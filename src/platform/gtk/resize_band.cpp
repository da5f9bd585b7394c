// An undecorated window has no frame to resize it by. A band along the
// edges of a resizable window takes the pointer from the page instead: it
// shows the resize cursors and starts the resize on a press. It draws
// nothing, so the page still paints up to the window's edge.

#include <optional>

#include "platform/gtk/app_impl.hpp"

namespace pairsweep::platform {

namespace {

constexpr int band_width = 6;      // pixels in from each edge
constexpr int corner_length = 16;  // pixels along an edge that belong to its corner

constexpr guint held_buttons =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

struct BandState {
  std::optional<GdkWindowEdge> edge;  // under the pointer, if in the band
  GObjectPtr<GdkCursor> edge_cursor;  // shown while the pointer is in the band
  GObjectPtr<GdkCursor> page_cursor;  // put back when it leaves
};

std::optional<GdkWindowEdge> edge_at(int x, int y, int width, int height) {
  const bool left = x < band_width;
  const bool right = x >= width - band_width;
  const bool top = y < band_width;
  const bool bottom = y >= height - band_width;
  if (!left && !right && !top && !bottom) return std::nullopt;
  const bool west = x < corner_length;
  const bool east = x >= width - corner_length;
  const bool north = y < corner_length;
  const bool south = y >= height - corner_length;
  if ((top || left) && north && west) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top || right) && north && east) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom || left) && south && west) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom || right) && south && east) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      break;
  }
  return "se-resize";
}

// The edge under a point of the view, when its window can be resized now.
std::optional<GdkWindowEdge> band_edge(GtkWidget* view, double x, double y) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel) || !gtk_window_get_resizable(GTK_WINDOW(toplevel)) ||
      gtk_window_is_maximized(GTK_WINDOW(toplevel)))
    return std::nullopt;
  int window_x = 0;
  int window_y = 0;
  if (!gtk_widget_translate_coordinates(view, toplevel, static_cast<int>(x), static_cast<int>(y), &window_x, &window_y))
    return std::nullopt;
  return edge_at(window_x, window_y, gtk_widget_get_allocated_width(toplevel),
                 gtk_widget_get_allocated_height(toplevel));
}

GObjectPtr<GdkCursor> take_reference(GdkCursor* cursor) {
  return GObjectPtr<GdkCursor>(cursor ? GDK_CURSOR(g_object_ref(cursor)) : nullptr);
}

// WebKit sets the page's cursor on the view's own GDK window, also late,
// for motions that reached the page earlier; the band takes that window's
// cursor back at each motion while the pointer is in it.
void show_edge(GtkWidget* view, BandState& state, std::optional<GdkWindowEdge> edge) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkCursor* shown = gdk_window_get_cursor(window);
  if (!edge) {
    if (state.edge) gdk_window_set_cursor(window, state.page_cursor.get());
    state = {};
    return;
  }
  if (shown != state.edge_cursor.get()) state.page_cursor = take_reference(shown);
  if (edge != state.edge)
    state.edge_cursor.reset(gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_name(*edge)));
  if (shown != state.edge_cursor.get()) gdk_window_set_cursor(window, state.edge_cursor.get());
  state.edge = edge;
}

// Runs before WebKit's own handler; TRUE keeps the event from the page.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto& state = *static_cast<BandState*>(data);
  // A press that began on the page (a text selection) keeps the pointer.
  const std::optional<GdkWindowEdge> edge =
      (event->state & held_buttons) ? std::nullopt : band_edge(view, event->x, event->y);
  show_edge(view, state, edge);
  return edge ? TRUE : FALSE;
}

gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const std::optional<GdkWindowEdge> edge = band_edge(view, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(view)), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

}  // namespace

void attach_resize_band(WebKitWebView* view) {
  auto* state = new BandState;
  g_signal_connect_data(
      view, "motion-notify-event", G_CALLBACK(on_motion), state,
      [](gpointer data, GClosure*) { delete static_cast<BandState*>(data); }, GConnectFlags(0));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), nullptr);
}

}  // namespace pairsweep::platform
