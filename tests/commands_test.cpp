#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scan_harness.hpp"
#include "shell/command_arguments.hpp"
#include "shell/commands.hpp"

namespace pairsweep {
namespace {

TEST(CommandArguments, ReadsByKindAndNamesKeyAndCommandOnFailure) {
  const auto arguments = boost::json::parse(
      R"({"token":"t","ids":["a","b"],"none":null,"number":5,"mixed":["a",2],"empty":[],"flag":true})");
  const CommandArguments read{"quick_scan", arguments.as_object()};

  EXPECT_EQ(*read.text("token"), "t");
  EXPECT_EQ(*read.text_list("ids"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read.text_list("empty")->empty());
  EXPECT_EQ(*read.optional_text("none"), std::nullopt);
  EXPECT_EQ(*read.optional_text("absent"), std::nullopt);
  EXPECT_EQ(*read.optional_text("token"), "t");

  const std::pair<std::string, const char*> failures[] = {
      {read.text("absent").error().message,
       "invalid args `absent` for command `quick_scan`: command quick_scan missing required key absent"},
      {read.text("none").error().message,
       "invalid args `none` for command `quick_scan`: invalid type: null, expected a string"},
      {read.text("number").error().message,
       "invalid args `number` for command `quick_scan`: invalid type: integer `5`, expected a string"},
      {read.text_list("token").error().message,
       "invalid args `token` for command `quick_scan`: invalid type: string \"t\", expected a sequence"},
      {read.text_list("mixed").error().message,
       "invalid args `mixed` for command `quick_scan`: invalid type: integer `2`, expected a string"},
      {read.optional_text("flag").error().message,
       "invalid args `flag` for command `quick_scan`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& [message, expected] : failures) EXPECT_EQ(message, expected);
}

TEST(Commands, NamesMatchExactly) {
  EXPECT_NE(find_command("quick_scan"), nullptr);
  for (const char* name : {"QUICK_SCAN", "quick_scan ", "quick", "quick_sca", ""})
    EXPECT_EQ(find_command(name), nullptr) << name;
  EXPECT_EQ(command_not_found_message("nope"), "command nope not found");
}

class InvokeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs tests as parallel processes: each needs a settings file of its own.
    settings_path_ = std::filesystem::path(::testing::TempDir()) /
                     ("pairsweep-invoke-settings-" + std::to_string(getpid()) + ".json");
    std::ofstream(settings_path_) << R"({"authority_base_url":"http://127.0.0.1:1","client_id":"c","client_secret":"s",)"
                                  << R"("redirect_uri":"http://127.0.0.1:1/r","scope":"x","graph_base_url":")"
                                  << server_.graph_base_url() << R"(","region_service_url":"http://127.0.0.1:1/json/"})";
  }

  void TearDown() override { std::filesystem::remove(settings_path_); }

  sandbox::StandinServer server_ = testing::start_standin(R"({"children":[{"name":"a","size":1},{"name":"A","size":1}]})");
  std::filesystem::path settings_path_;
};

TEST_F(InvokeTool, PrintsEventsThenTheAnswer) {
  const auto run = testing::invoke(settings_path_, "quick_scan", R"({"token":"standin-token","folderIds":["root"]})");

  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0],
            R"({"event":"scan-progress","payload":{"current":0,"total":0,"phase":"listing","message":"Listing files from OneDrive..."}})");
  const auto answer = boost::json::parse(run.lines[3]);
  EXPECT_EQ(answer.at("ok").at("total_duplicates"), 1);
}

TEST_F(InvokeTool, RejectionsAndUsageErrors) {
  struct Case {
    const char* command;
    const char* arguments;
    int exit_status;
    const char* last_line;
  };
  const Case cases[] = {
      {"quick_scan", R"({"folderIds":[]})", 1,
       R"({"err":"invalid args `token` for command `quick_scan`: command quick_scan missing required key token"})"},
      {"deep_scan", R"({"token":"t","folderIds":"root"})", 1,
       R"({"err":"invalid args `folderIds` for command `deep_scan`: invalid type: string \"root\", expected a sequence"})"},
      {"quick_scan", R"({"token":"wrong","folderIds":["root"]})", 1, R"({"err":"Unauthorized"})"},
      {"Quick_scan", "{}", 1, R"({"err":"command Quick_scan not found"})"},
      {"cancel_scan", "{}", 0, R"({"ok":null})"},
      // Headless there is no window and no event loop: the shell commands only answer.
      {"complete_splash", "{}", 0, R"({"ok":null})"},
      {"exit_app", "{}", 0, R"({"ok":null})"},
      {"quick_scan", "[]", 2, nullptr},
      {"quick_scan", "{", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    const auto run = testing::invoke(settings_path_, c.command, c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    if (c.last_line) {
      ASSERT_FALSE(run.lines.empty());
      EXPECT_EQ(run.lines.back(), c.last_line);
    } else {
      EXPECT_TRUE(run.lines.empty());
    }
  }
  // An argument error rejects the call before the scan emits anything.
  EXPECT_EQ(testing::invoke(settings_path_, "quick_scan", R"({"token":"t"})").lines.size(), 1u);
  EXPECT_EQ(testing::invoke(settings_path_ / "missing", "quick_scan", "{}").exit_status, 2);
}

}  // namespace
}  // namespace pairsweep
