#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "common/result.hpp"

namespace pairsweep {

// The signed-in session that the main page keeps between runs; a value that
// is not stored is none.
struct StoredSession {
  std::optional<std::string> access_token;   // "onedrive_access_token", protected
  std::optional<std::string> refresh_token;  // "onedrive_refresh_token", protected
  std::optional<std::string> account_type;   // "onedrive_account_type", plain
};

// Where the session is kept: the tokens in the desktop's Secret Service
// (libsecret), in its default collection under a schema of this name; the
// account type, which is not secret, as a plain file in `folder`.
struct SessionStore {
  std::string schema;
  std::filesystem::path folder;
};

// The application's store: the schema is its identifier, and the folder one
// of that name under the XDG data folder.
SessionStore user_session_store();

// Blocking calls: the Secret Service is reached over D-Bus, so callers run
// them off the event-loop thread. A token that cannot be read is none.
StoredSession load_session(const SessionStore& store);

// Stores the values that are set and leaves the others as they were. Tokens
// go only to the Secret Service: where it cannot take them they are not kept
// at all, never written in the clear, and the answer is false. Fails only
// when the account type cannot be written.
Result<bool> save_session(const SessionStore& store, const StoredSession& session);

// Removes all three values; one that cannot be removed stays, and the answer
// is then an error, e.g. while the keyring is locked or cannot be reached.
std::optional<Error> clear_session(const SessionStore& store);

// {"accessToken", "refreshToken", "accountType"}, the keys save_session takes; none as null.
boost::json::object write_stored_session(const StoredSession& session);

}  // namespace pairsweep
