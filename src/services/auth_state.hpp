#pragma once

#include <mutex>
#include <string>

namespace pairsweep {

// The state value of the sign-in in progress: set by get_auth_url, read and
// cleared by the sign-in callback. Empty when none is pending.
struct AuthState {
  std::mutex lock;
  std::string pending_state;
};

}  // namespace pairsweep
