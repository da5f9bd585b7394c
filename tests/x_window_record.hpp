#pragma once

// The X server's own record of top-level windows: when each was created,
// mapped, unmapped and destroyed, in the server's milliseconds. It
// does not depend on when the test process happens to look: the server
// stamps every event as it sends it.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pairsweep::test {

struct WindowEvent {
  enum Kind { created, mapped, unmapped, destroyed };
  Kind kind = created;
  std::uint32_t server_ms = 0;
  unsigned long window = 0;
  int width = 0;  // the window's size when the event happened
  int height = 0;
};

std::string describe(const WindowEvent& event);

// Records from construction until destruction; throws when the display or
// its RECORD extension is not there.
class XWindowRecord {
 public:
  XWindowRecord();
  ~XWindowRecord();
  XWindowRecord(const XWindowRecord&) = delete;
  XWindowRecord& operator=(const XWindowRecord&) = delete;

  std::vector<WindowEvent> events() const;
  // The server's clock now, on the same scale as the events.
  std::uint32_t server_now() const;

  struct Shared;  // with the record's reader thread

 private:
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
};

// The first event of `kind` on a window of the given size, if any.
std::optional<WindowEvent> first_event(const std::vector<WindowEvent>& events, WindowEvent::Kind kind, int width,
                                       int height);
// The first event of `kind` on `window`.
std::optional<WindowEvent> first_event_on(const std::vector<WindowEvent>& events, WindowEvent::Kind kind,
                                          unsigned long window);

}  // namespace pairsweep::test
