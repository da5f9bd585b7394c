#pragma once

#include <functional>

namespace pairsweep::platform {

// Runs `task` on the thread of GLib's default main context, after the
// current callback has returned; tasks run in the order they were posted.
// Callable from any thread.
void post_to_main(std::function<void()> task);

// Runs `task` at once when called on that thread, and posts it otherwise.
void run_on_main(std::function<void()> task);

}  // namespace pairsweep::platform
