#include "shell/session_store.hpp"

#include <libsecret/secret.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "common/json_write.hpp"
#include "config/identity.hpp"

namespace pairsweep {

namespace {

constexpr const char* access_token_key = "onedrive_access_token";
constexpr const char* refresh_token_key = "onedrive_refresh_token";
constexpr const char* account_type_key = "onedrive_account_type";

// Entries are told apart by one attribute, the session key.
SecretSchema schema_of(const SessionStore& store) {
  SecretSchema schema{};
  schema.name = store.schema.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

std::optional<std::string> lookup_token(const SessionStore& store, const char* key) {
  const SecretSchema schema = schema_of(store);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "key", key, nullptr);
  if (error) g_error_free(error);
  if (!secret) return std::nullopt;
  std::string value = secret;
  secret_password_free(secret);  // wipes the copy libsecret made
  return value;
}

bool store_token(const SessionStore& store, const char* key, const std::string& value) {
  const SecretSchema schema = schema_of(store);
  const std::string label = std::string(product_name) + " " + key;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                     nullptr, &error, "key", key, nullptr);
  if (error) g_error_free(error);
  return stored;
}

// Why the key's token is still stored, if it is. libsecret's clear passes over
// the entries of a locked collection without a word, so what remains is looked
// for afterwards, without unlocking (which would wait on a password prompt).
std::optional<std::string> clear_token(const SessionStore& store, const char* key) {
  const SecretSchema schema = schema_of(store);
  GError* error = nullptr;
  secret_password_clear_sync(&schema, nullptr, &error, "key", key, nullptr);
  bool remains = false;
  if (!error) {
    GList* left = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "key", key, nullptr);
    remains = left != nullptr;
    g_list_free_full(left, g_object_unref);
  }
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  if (remains) return "the keyring is locked";
  return std::nullopt;
}

std::filesystem::path account_type_file(const SessionStore& store) { return store.folder / account_type_key; }

std::optional<std::string> read_account_type(const SessionStore& store) {
  std::ifstream file(account_type_file(store), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Written beside the file and renamed over it, so a reader never sees half a value.
std::optional<std::string> write_account_type(const SessionStore& store, const std::string& value) {
  std::error_code error;
  std::filesystem::create_directories(store.folder, error);
  if (error) return error.message();
  const std::filesystem::path target = account_type_file(store);
  std::filesystem::path partial = target;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << value;
    if (!file.flush()) return "cannot write " + partial.string();
  }
  std::filesystem::rename(partial, target, error);
  if (error) return error.message();
  return std::nullopt;
}

}  // namespace

SessionStore user_session_store() {
  return {std::string(app_identifier), std::filesystem::path(g_get_user_data_dir()) / app_identifier / "session"};
}

StoredSession load_session(const SessionStore& store) {
  return {lookup_token(store, access_token_key), lookup_token(store, refresh_token_key), read_account_type(store)};
}

Result<bool> save_session(const SessionStore& store, const StoredSession& session) {
  bool tokens_kept = true;
  if (session.access_token) tokens_kept = store_token(store, access_token_key, *session.access_token);
  if (session.refresh_token) tokens_kept = store_token(store, refresh_token_key, *session.refresh_token) && tokens_kept;
  if (session.account_type)
    if (std::optional<std::string> failure = write_account_type(store, *session.account_type))
      return Error{"Save session failed: " + *failure};
  return tokens_kept;
}

std::optional<Error> clear_session(const SessionStore& store) {
  std::optional<std::string> failure = clear_token(store, access_token_key);
  if (std::optional<std::string> refresh_failure = clear_token(store, refresh_token_key); !failure)
    failure = std::move(refresh_failure);
  std::error_code error;
  std::filesystem::remove(account_type_file(store), error);
  if (error && !failure) failure = error.message();
  if (failure) return Error{"Clear session failed: " + *failure};
  return std::nullopt;
}

boost::json::object write_stored_session(const StoredSession& session) {
  return {{"accessToken", json_text_or_null(session.access_token)},
          {"refreshToken", json_text_or_null(session.refresh_token)},
          {"accountType", json_text_or_null(session.account_type)}};
}

}  // namespace pairsweep
