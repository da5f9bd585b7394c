/*
 * Records top-level window lifecycle events through the X RECORD extension for tests. One
 * connection makes requests; a second is used by a reader thread blocked in XRecordEnableContext,
 * which calls on_record for each intercepted server event. on_record passes each event to
 * Shared::take, which, under the lock, tracks the root's children and their sizes and appends
 * created, mapped, unmapped and destroyed events. The constructor returns only once the context is
 * enabled, and the destructor disables it so the reader returns before anything is freed.
 * server_now reads the server's clock so tests can compare it with event times.
 */
#include "x_window_record.hpp"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace pairsweep::test {

// Owned jointly by the object and the reader thread's lambda through shared_ptr.
struct XWindowRecord::Shared {
  Display* control = nullptr;  // requests from the test's thread
  Display* data = nullptr;     // the record's stream, read on its own thread
  XRecordContext context = 0;
  XRecordRange* range = nullptr;
  Window clock_window = 0;  // a property change on it tells the server's time
  unsigned long root = 0;

  mutable std::mutex lock;
  std::vector<WindowEvent> events;
  std::map<unsigned long, std::pair<int, int>> sizes;  // top-level windows by id
  std::map<unsigned long, WindowEvent::Kind> last_state;

  // Called only from take, with the lock held. The size check uses the window's current size, so a
  // window created 1 x 1 and resized before mapping is first recorded when mapped.
  void add(WindowEvent::Kind kind, std::uint32_t time, unsigned long window) {
    const auto size = sizes.find(window);
    if (size == sizes.end()) return;  // not a top-level window
    // GTK's and WebKit's 1 x 1 helper windows are nothing anyone sees.
    if (size->second.first <= 1 || size->second.second <= 1) return;
    // The server sends each event to every client that asked for it.
    const auto last = last_state.find(window);
    // Drops a repeat of the window's last recorded kind.
    if (last != last_state.end() && last->second == kind) return;
    last_state[window] = kind;
    events.push_back({kind, time, window, size->second.first, size->second.second});
  }

  void take(const xEvent& event, std::uint32_t time) {
    const std::lock_guard guard(lock);
    // Masking with 0x7f clears the bit the X protocol sets on events sent with SendEvent, so those
    // are handled like any other event.
    switch (event.u.u.type & 0x7f) {
      case CreateNotify:
        if (event.u.createNotify.parent != root) return;
        sizes[event.u.createNotify.window] = {event.u.createNotify.width, event.u.createNotify.height};
        return add(WindowEvent::created, time, event.u.createNotify.window);
      // Only updates the size of a known top-level window; no event is recorded.
      case ConfigureNotify:
        if (sizes.contains(event.u.configureNotify.window))
          sizes[event.u.configureNotify.window] = {event.u.configureNotify.width, event.u.configureNotify.height};
        return;
      case MapNotify:
        return add(WindowEvent::mapped, time, event.u.mapNotify.window);
      case UnmapNotify:
        return add(WindowEvent::unmapped, time, event.u.unmapNotify.window);
      case DestroyNotify:
        return add(WindowEvent::destroyed, time, event.u.destroyNotify.window);
      default:
        return;
    }
  }
};

namespace {

void on_record(XPointer closure, XRecordInterceptData* data) {
  auto& shared = *reinterpret_cast<XWindowRecord::Shared*>(closure);
  // data_len counts 4-byte units; a shorter record cannot hold an xEvent and is skipped.
  if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent))
    shared.take(*reinterpret_cast<const xEvent*>(data->data), static_cast<std::uint32_t>(data->server_time));
  // Every intercept is freed, including skipped ones and those not from the server.
  XRecordFreeData(data);
}

}  // namespace

std::string describe(const WindowEvent& event) {
  // Indexed by event.kind, so this order must follow the values of the Kind enumerators.
  static constexpr const char* kinds[] = {"created", "mapped", "unmapped", "destroyed"};
  return std::to_string(event.server_ms) + " ms: " + kinds[event.kind] + " " + std::to_string(event.window) + " (" +
         std::to_string(event.width) + "x" + std::to_string(event.height) + ")";
}

XWindowRecord::XWindowRecord() : shared_(std::make_shared<Shared>()) {
  Shared& shared = *shared_;
  shared.control = XOpenDisplay(nullptr);
  shared.data = XOpenDisplay(nullptr);
  int major = 0;
  int minor = 0;
  // Both connections and the extension are required. On failure, whichever display opened is
  // closed before throwing.
  if (!shared.control || !shared.data || !XRecordQueryVersion(shared.control, &major, &minor)) {
    if (shared.control) XCloseDisplay(shared.control);
    if (shared.data) XCloseDisplay(shared.data);
    throw std::runtime_error("no X display with the RECORD extension");
  }
  shared.root = DefaultRootWindow(shared.control);
  // Top-level windows' creation and sizes reach this client, and so the record.
  XSelectInput(shared.control, shared.root, SubstructureNotifyMask);
  // Being 1 x 1, the clock window is filtered out by add.
  shared.clock_window = XCreateSimpleWindow(shared.control, shared.root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(shared.control, shared.clock_window, PropertyChangeMask);

  shared.range = XRecordAllocRange();
  // The range runs from first to last, so it also covers the destroy, unmap and map notifications,
  // which lie between these two.
  shared.range->delivered_events = {CreateNotify, ConfigureNotify};
  XRecordClientSpec clients = XRecordAllClients;
  // XSync makes sure the server has created the context before the reader enables it on the other
  // connection.
  shared.context = XRecordCreateContext(shared.control, XRecordFromServerTime, &clients, 1, &shared.range, 1);
  XSync(shared.control, False);
  // The lambda holds its own copy of shared_ptr, and the raw pointer passed as the closure stays
  // valid while the reader runs.
  reader_ = std::thread([shared = shared_] {
    XRecordEnableContext(shared->data, shared->context, on_record, reinterpret_cast<XPointer>(shared.get()));
  });
  // Windows created from here on are recorded once the reader has enabled the context.
  for (;;) {
    XRecordState* state = nullptr;
    const bool enabled = XRecordGetContext(shared.control, shared.context, &state) && state->enabled;
    if (state) XRecordFreeState(state);
    if (enabled) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

XWindowRecord::~XWindowRecord() {
  Shared& shared = *shared_;
  // Disabling makes XRecordEnableContext return on the reader thread. XSync sends the request, so
  // join can finish before the context and displays are freed.
  XRecordDisableContext(shared.control, shared.context);
  XSync(shared.control, False);
  reader_.join();
  XRecordFreeContext(shared.control, shared.context);
  XFree(shared.range);
  XDestroyWindow(shared.control, shared.clock_window);
  XCloseDisplay(shared.control);
  XCloseDisplay(shared.data);
}

std::vector<WindowEvent> XWindowRecord::events() const {
  const std::lock_guard guard(shared_->lock);
  // Returns a copy under the lock, because the reader may append at the same time.
  return shared_->events;
}

std::uint32_t XWindowRecord::server_now() const {
  Shared& shared = *shared_;
  // Replacing the property with zero bytes makes the server send a PropertyNotify stamped with its
  // own time. XWindowEvent blocks until that arrives, giving a time on the same clock as the
  // recorded events' server_ms.
  const Atom stamp = XInternAtom(shared.control, "PAIRSWEEP_CLOCK", False);
  XChangeProperty(shared.control, shared.clock_window, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event;
  XWindowEvent(shared.control, shared.clock_window, PropertyChangeMask, &event);
  return static_cast<std::uint32_t>(event.xproperty.time);
}

// Returns the first match in recording order by kind and size, or nullopt if there is none.
// first_event_on does the same by window id.
std::optional<WindowEvent> first_event(const std::vector<WindowEvent>& events, WindowEvent::Kind kind, int width,
                                       int height) {
  const auto found = std::ranges::find_if(events, [&](const WindowEvent& event) {
    return event.kind == kind && event.width == width && event.height == height;
  });
  return found == events.end() ? std::nullopt : std::optional(*found);
}

std::optional<WindowEvent> first_event_on(const std::vector<WindowEvent>& events, WindowEvent::Kind kind,
                                          unsigned long window) {
  const auto found = std::ranges::find_if(events, [&](const WindowEvent& event) {
    return event.kind == kind && event.window == window;
  });
  return found == events.end() ? std::nullopt : std::optional(*found);
}

}  // namespace pairsweep::test
