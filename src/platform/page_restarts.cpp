#include "platform/page_restarts.hpp"

namespace pairsweep::platform {

void note_page_up(PageRestarts& restarts, PageClock::time_point now) {
  if (!restarts.up_since) restarts.up_since = now;
}

AfterPageEnd note_page_end(PageRestarts& restarts, PageClock::time_point now) {
  const bool settled = restarts.up_since && now - *restarts.up_since >= page_settled;
  restarts.ends_in_a_row = settled ? 1 : restarts.ends_in_a_row + 1;
  restarts.up_since.reset();
  return restarts.ends_in_a_row >= page_ends_that_give_up ? AfterPageEnd::give_up : AfterPageEnd::load_again;
}

}  // namespace pairsweep::platform
