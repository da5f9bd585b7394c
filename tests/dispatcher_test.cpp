// The dispatcher over the command table, as the event loop calls it: sync
// commands answered inline, async ones by a task on the runtime, each once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>

#include "scan_harness.hpp"
#include "shell/dispatcher.hpp"

namespace pairsweep {
namespace {

struct Answer {
  int count = 0;  // how many answers the reply delivered
  bool ok = false;
  std::string text;  // serialized JSON, or the error message
  std::thread::id thread;
};

class Answers {
 public:
  platform::Reply reply_for(std::size_t call) {
    return platform::Reply([this, call](bool ok, std::string text) {
      const std::lock_guard lock(mutex_);
      Answer& answer = answers_[call];
      answer = {answer.count + 1, ok, std::move(text), std::this_thread::get_id()};
      changed_.notify_all();
    });
  }

  Answer wait(std::size_t call) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_[call].count > 0; });
    return answers_[call];
  }

  std::map<std::size_t, Answer> all() {
    const std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Answer> answers_;
};

class Dispatcher : public ::testing::Test {
 protected:
  void TearDown() override {
    runtime_.join();
    for (const auto& [call, answer] : answers_.all()) EXPECT_EQ(answer.count, 1) << "call " << call;
    std::filesystem::remove_all(session_folder_);
  }

  CommandContext context() {
    return {.settings = settings_,
            .app = recorder_.sink(),
            .scan_state = scan_state_,
            .auth_state = auth_state_,
            .windows = testing::recording_windows(window_calls_),
            .session_store = {"com.quenterby.pairsweep.dispatchertest", session_folder_}};
  }

  std::size_t start(std::string_view name, std::string_view arguments) {
    const std::size_t id = next_call_++;
    dispatch_command(context(), runtime_.get_executor(),
                     platform::Invocation{"main", std::string(name), boost::json::parse(arguments).as_object(),
                                          answers_.reply_for(id)});
    return id;
  }

  Answer call(std::string_view name, std::string_view arguments = "{}") { return answers_.wait(start(name, arguments)); }

  sandbox::StandinServer server_ = testing::start_standin(R"({"children":[]})");
  ServiceSettings settings_ = testing::settings_for(server_);
  testing::EventRecorder recorder_;
  ScanState scan_state_;
  AuthState auth_state_;
  std::vector<std::string> window_calls_;
  std::filesystem::path session_folder_ =
      std::filesystem::path(::testing::TempDir()) / ("pairsweep-dispatcher-" + std::to_string(getpid()));
  boost::asio::thread_pool runtime_{4};
  Answers answers_;
  std::size_t next_call_ = 0;
};

TEST_F(Dispatcher, MatchesTheTableNamesExactlyAndRunsTheSyncOnesInline) {
  const std::set<std::string_view> sync = {"get_auth_url", "cancel_scan", "complete_splash", "get_app_info", "exit_app"};
  for (const char* name :
       {"get_auth_url", "exchange_code", "refresh_token", "get_drive_info", "list_folders", "get_region", "quick_scan",
        "deep_scan", "cancel_scan", "delete_files", "move_to_trash", "save_csv_report", "complete_splash",
        "get_app_info", "exit_app", "load_session", "save_session", "clear_session"}) {
    const Command* command = find_command(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->sync != nullptr, sync.contains(name)) << name;
    EXPECT_EQ(command->async == nullptr, sync.contains(name)) << name;
  }

  for (const char* name : {"GET_APP_INFO", "Get_app_info", "get_app_info ", " get_app_info", "get_app", "getappinfo", ""}) {
    const Answer answer = call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.text, "command " + std::string(name) + " not found");
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
  }
}

TEST_F(Dispatcher, SyncAnswersComeFromTheCallingThreadAndAsyncOnesFromTheRuntime) {
  const Answer info = call("get_app_info");
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.text, R"({"version":"v1.0.0","engine":"Varlo","status":"OPTIMAL"})");
  EXPECT_EQ(info.thread, std::this_thread::get_id());

  // Two tasks at once: both answered, in whichever order they end.
  const std::string token = R"({"token":"standin-token"})";
  const std::size_t first = start("get_drive_info", token);
  const std::size_t second = start("get_drive_info", token);
  for (const std::size_t id : {first, second}) {
    const Answer drive = answers_.wait(id);
    EXPECT_TRUE(drive.ok) << drive.text;
    EXPECT_NE(drive.thread, std::this_thread::get_id());
  }
  const Answer failed = call("get_drive_info", R"({"token":"wrong"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "Unauthorized");
  // A scan's answer is JSON text already, and reaches the page as it is.
  const Answer scan = call("quick_scan", R"({"token":"standin-token","folderIds":["root"]})");
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.text,
            R"({"total_files_scanned":0,"duplicate_groups":[],"total_duplicates":0,"wasted_space":0,"scan_mode":"quick"})");
}

TEST_F(Dispatcher, ArgumentErrorsNameTheKeyAndTheCommandAndChangeNothing) {
  auth_state_.pending_state = "earlier:onedrive";
  scan_state_.cancel_flag->store(true);
  struct Case {
    const char* command;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"get_auth_url", R"({"account_type":"business"})",
       "invalid args `accountType` for command `get_auth_url`: command get_auth_url missing required key accountType"},
      {"quick_scan", R"({"token":"standin-token"})",
       "invalid args `folderIds` for command `quick_scan`: command quick_scan missing required key folderIds"},
      {"deep_scan", "{}", "invalid args `token` for command `deep_scan`: command deep_scan missing required key token"},
      {"list_folders", R"({"token":"standin-token","folderId":5})",
       "invalid args `folderId` for command `list_folders`: invalid type: integer `5`, expected a string"},
      {"save_session", R"({"accountType":"business","accessToken":true})",
       "invalid args `accessToken` for command `save_session`: invalid type: boolean `true`, expected a string"},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.command, c.arguments);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.text, c.message);
  }
  EXPECT_EQ(auth_state_.pending_state, "earlier:onedrive");
  EXPECT_TRUE(scan_state_.cancel_flag->load()) << "the scan started";
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(session_folder_));
}

TEST_F(Dispatcher, MembersACommandDoesNotReadAreIgnored) {
  EXPECT_EQ(call("get_app_info", R"({"app":1,"state":{},"version":"x"})").text,
            R"({"version":"v1.0.0","engine":"Varlo","status":"OPTIMAL"})");
  EXPECT_EQ(call("cancel_scan", R"({"state":false})").text, "null");
  EXPECT_TRUE(scan_state_.cancel_flag->load());
  const Answer removed = call("delete_files", R"({"token":"standin-token","fileIds":[],"app":"x"})");
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.text, "[]");
}

TEST_F(Dispatcher, ShellCommandsAskForWindowOperationsAndAnswerNull) {
  EXPECT_EQ(call("complete_splash", R"({"app":"ignored"})").text, "null");
  EXPECT_EQ(call("complete_splash").text, "null");
  EXPECT_EQ(call("exit_app").text, "null");
  EXPECT_EQ(window_calls_, (std::vector<std::string>{"close splashscreen", "show main", "focus main",
                                                     "close splashscreen", "show main", "focus main", "exit 0"}));
}

}  // namespace
}  // namespace pairsweep
