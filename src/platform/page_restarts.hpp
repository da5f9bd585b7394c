#pragma once

// A window's page process may end under it: the engine crashes, the page
// outgrows its memory limit, the kernel's out-of-memory killer picks it. The
// window then loads its page again, as a start would, unless the page keeps
// failing, when loading it again would only end the same way.

#include <chrono>
#include <optional>

namespace pairsweep::platform {

using PageClock = std::chrono::steady_clock;

// The page keeps failing when its process has ended this many times in a row,
// each end after the first coming before the page, loaded again, has stayed
// up for `page_settled`. Counted from when the page is up rather than over a
// minute of wall time: however long a busy machine takes to start a new web
// process, a page that fails as soon as it is up counts as failing, and a page
// that stays up a while before it fails again (each time the user opens the
// same too large file) is loaded again each time.
inline constexpr int page_ends_that_give_up = 3;
inline constexpr std::chrono::seconds page_settled{60};

struct PageRestarts {
  int ends_in_a_row = 0;
  std::optional<PageClock::time_point> up_since;  // when the page last finished loading; none while it loads
};

enum class AfterPageEnd { load_again, give_up };

// The window's page has finished loading.
void note_page_up(PageRestarts& restarts, PageClock::time_point now);
// The window's page process has ended: what the window does next.
AfterPageEnd note_page_end(PageRestarts& restarts, PageClock::time_point now);

}  // namespace pairsweep::platform
