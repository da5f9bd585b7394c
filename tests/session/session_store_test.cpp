// The session commands against the desktop's Secret Service, and without one.
// run_isolated.sh gives each run a private home under PAIRSWEEP_TEST_ROOT.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include "file_bytes.hpp"
#include "shell/commands.hpp"

namespace pairsweep {
namespace {

constexpr std::string_view access_token = "EwB4A8l6BAAU-access-token-under-test";
constexpr std::string_view refresh_token = "M.C507_BAY.0.U.-refresh-token-under-test";

std::string run(std::string_view name, std::string_view arguments = "{}") {
  const ServiceSettings settings;
  ScanState scan_state;
  AuthState auth_state;
  const CommandContext context{settings, [](std::string_view, boost::json::value) {}, scan_state, auth_state};
  const boost::json::object object = boost::json::parse(arguments).as_object();
  boost::asio::thread_pool runtime(1);
  CommandOutcome outcome =
      boost::asio::co_spawn(runtime, find_command(name)->async(context, object), boost::asio::use_future).get();
  return outcome ? answer_json(std::move(*outcome)) : "error: " + outcome.error().message;
}

std::string save_all() {
  return run("save_session", R"({"accessToken":")" + std::string(access_token) + R"(","refreshToken":")" +
                                 std::string(refresh_token) + R"(","accountType":"business"})");
}

// Files of the private home that hold `text` anywhere in their bytes.
std::vector<std::string> files_holding(std::string_view text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("PAIRSWEEP_TEST_ROOT"))) {
    if (!entry.is_regular_file()) continue;
    if (test::read_file_bytes(entry.path()).find(text) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

std::filesystem::path account_type_file() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.quenterby.pairsweep/session/onedrive_account_type";
}

std::optional<std::string> keyring_entry(const char* key) {
  const SecretSchema schema = {"com.quenterby.pairsweep", SECRET_SCHEMA_NONE, {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  gchar* secret = secret_password_lookup_sync(&schema, nullptr, nullptr, "key", key, nullptr);
  if (!secret) return std::nullopt;
  std::string value = secret;
  secret_password_free(secret);
  return value;
}

// Entries of the key in any collection, locked or not.
std::size_t stored_entries(const char* key) {
  const SecretSchema schema = {"com.quenterby.pairsweep", SECRET_SCHEMA_NONE, {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GList* items = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, nullptr, "key", key, nullptr);
  const std::size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

const std::string stored_all = R"({"accessToken":")" + std::string(access_token) + R"(","refreshToken":")" +
                               std::string(refresh_token) + R"(","accountType":"business"})";
const std::string stored_none = R"({"accessToken":null,"refreshToken":null,"accountType":null})";

TEST(WithSecretService, TheTokensGoToTheKeyringAndTheAccountTypeToAPlainFile) {
  ASSERT_EQ(run("load_session"), stored_none);
  EXPECT_EQ(save_all(), "true");
  EXPECT_EQ(run("load_session"), stored_all);

  EXPECT_EQ(keyring_entry("onedrive_access_token"), access_token);
  EXPECT_EQ(keyring_entry("onedrive_refresh_token"), refresh_token);
  EXPECT_EQ(test::read_file_bytes(account_type_file()), "business");
  EXPECT_EQ(files_holding(access_token), std::vector<std::string>{});
  EXPECT_EQ(files_holding(refresh_token), std::vector<std::string>{});

  EXPECT_EQ(run("clear_session"), "null");
  EXPECT_EQ(run("load_session"), stored_none);
  EXPECT_FALSE(std::filesystem::exists(account_type_file()));
}

TEST(WithSecretService, ASaveChangesOnlyTheValuesItIsGiven) {
  ASSERT_EQ(save_all(), "true");
  // A refresh without a new refresh token, as the page's periodic refresh does.
  EXPECT_EQ(run("save_session", R"({"accessToken":"renewed","refreshToken":null})"), "true");
  EXPECT_EQ(run("load_session"),
            R"({"accessToken":"renewed","refreshToken":")" + std::string(refresh_token) +
                R"(","accountType":"business"})");
  EXPECT_EQ(run("save_session", R"({"accountType":"personal"})"), "true");
  EXPECT_EQ(boost::json::parse(run("load_session")).at("accountType"), "personal");
  run("clear_session");
}

// The tokens of an earlier sign-in in a keyring that has been locked since, as
// a screen lock does: a logout cannot remove them and says so, instead of
// answering success while the next start still finds them.
TEST(WithLockedKeyring, ALogoutThatCannotRemoveTheTokensFails) {
  ASSERT_EQ(save_all(), "true");
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  GList* collections = secret_service_get_collections(service);
  ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 0) << error->message;
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  EXPECT_EQ(run("clear_session"), "error: Clear session failed: the keyring is locked");
  // Looked for without unlocking, which would wait on a password prompt.
  EXPECT_EQ(stored_entries("onedrive_access_token"), 1u);
  EXPECT_EQ(stored_entries("onedrive_refresh_token"), 1u);
}

TEST(WithoutSecretService, TheTokensAreNotKeptAndNeverWrittenInTheClear) {
  EXPECT_EQ(save_all(), "false");
  EXPECT_EQ(run("load_session"), R"({"accessToken":null,"refreshToken":null,"accountType":"business"})");
  EXPECT_EQ(files_holding(access_token), std::vector<std::string>{});
  EXPECT_EQ(files_holding(refresh_token), std::vector<std::string>{});
}

TEST(WithoutSecretService, ALogoutThatCannotReachTheKeyringFailsAndRemovesWhatItCan) {
  ASSERT_EQ(run("save_session", R"({"accountType":"business"})"), "true");
  const std::string answer = run("clear_session");
  EXPECT_TRUE(answer.starts_with("error: Clear session failed: ")) << answer;
  EXPECT_FALSE(std::filesystem::exists(account_type_file()));
}

TEST(WithoutSecretService, AnAccountTypeThatCannotBeWrittenFailsTheSave) {
  // A folder where the file belongs.
  std::filesystem::remove(account_type_file());
  std::filesystem::create_directories(account_type_file());
  const std::string answer = run("save_session", R"({"accountType":"personal"})");
  EXPECT_TRUE(answer.starts_with("error: Save session failed: ")) << answer;
  std::filesystem::remove_all(account_type_file());
}

}  // namespace
}  // namespace pairsweep
