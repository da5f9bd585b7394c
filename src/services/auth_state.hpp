#pragma once

#include <mutex>
#include <string>

namespace pairsweep {

// The sign-in in progress, both set by get_auth_url. The state value is read
// and cleared by the sign-in callback; the PKCE code verifier is sent and
// forgotten by exchange_code. Each is empty when none is pending.
struct AuthState {
  std::mutex lock;
  std::string pending_state;
  std::string pending_verifier;
};

}  // namespace pairsweep
