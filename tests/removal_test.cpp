// delete_files and move_to_trash against the in-process stand-in, over loopback HTTP.
#include <gtest/gtest.h>

#include <chrono>

#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using namespace std::chrono_literals;
using sandbox::Fault;
using sandbox::FaultKind;
using testing::answer_text;
using testing::run_command;
using testing::settings_for;

constexpr std::string_view drive_fixture = R"({"children":[
  {"id":"a","name":"a.txt","size":1},{"id":"b","name":"b.txt","size":1},{"id":"c","name":"c.txt","size":1},
  {"id":"d","name":"d.txt","size":1},{"id":"e","name":"e.txt","size":1},{"id":"x/y?z","name":"odd.txt","size":1},
  {"id":"docs","name":"Docs","children":[{"id":"inner","name":"inner.txt","size":1}]}]})";

sandbox::StandinServer start() { return testing::start_standin(drive_fixture); }

std::vector<std::string> requests_of(const sandbox::StandinServer& server) {
  std::vector<std::string> lines;
  for (const auto& record : server.requests()) lines.push_back(record.method + " " + record.target);
  return lines;
}

std::vector<std::string> listed_names(const sandbox::StandinServer& server, std::string_view arguments) {
  const auto answer = run_command(settings_for(server), "list_folders", arguments);
  std::vector<std::string> names;
  for (const auto& item : answer->as_array()) names.emplace_back(item.at("name").as_string());
  return names;
}

TEST(Removal, AnswersTheRemovedIdsInOrderAndSkipsEveryFailure) {
  auto server = start();
  // A slow answer shows whether the next DELETE waited for it. The dropped
  // connection comes first, on a fresh connection, which curl does not retry.
  server.set_removal_fault("e", Fault{.delay = 100ms});
  server.set_removal_fault("b", Fault{.kind = FaultKind::drop_connection});
  server.set_removal_fault("c", Fault{.kind = FaultKind::server_error});
  server.set_removal_fault("d", Fault{.kind = FaultKind::unauthorized});

  const auto answer = run_command(settings_for(server), "delete_files",
                                  R"({"token":"standin-token","fileIds":["b","e","ghost","c","a","d","x/y?z","e","docs"]})");

  // "e" again finds it already in the recycle bin: 404.
  EXPECT_EQ(answer_text(answer), R"(["e","a","x/y?z","docs"])");
  EXPECT_EQ(requests_of(server), (std::vector<std::string>{
                                     "DELETE /v1.0/me/drive/items/b", "DELETE /v1.0/me/drive/items/e",
                                     "DELETE /v1.0/me/drive/items/ghost", "DELETE /v1.0/me/drive/items/c",
                                     "DELETE /v1.0/me/drive/items/a", "DELETE /v1.0/me/drive/items/d",
                                     "DELETE /v1.0/me/drive/items/x%2Fy%3Fz", "DELETE /v1.0/me/drive/items/e",
                                     "DELETE /v1.0/me/drive/items/docs"}));
  const auto requests = server.requests();
  EXPECT_GE(requests[2].start, requests[1].end);

  // Removed items, and everything inside a removed folder, vanish from later listings.
  EXPECT_EQ(listed_names(server, R"({"token":"standin-token"})"), (std::vector<std::string>{"b.txt", "c.txt", "d.txt"}));
  EXPECT_TRUE(listed_names(server, R"({"token":"standin-token","folderId":"docs"})").empty());
  EXPECT_EQ(answer_text(run_command(settings_for(server), "delete_files",
                                    R"({"token":"standin-token","fileIds":["inner"]})")),
            "[]");
}

TEST(Removal, ExpiredTokenRemovesNothingAndIsNoError) {
  auto server = start();

  const auto answer =
      run_command(settings_for(server), "move_to_trash", R"({"token":"expired","fileIds":["a","b"]})");

  EXPECT_EQ(answer_text(answer), "[]");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(listed_names(server, R"({"token":"standin-token"})").size(), 7u);
}

TEST(Removal, BothCommandsSendTheSameRequestsAndAnswerAlike) {
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  for (const char* command : {"delete_files", "move_to_trash"}) {
    auto server = start();
    server.set_removal_fault("c", Fault{.kind = FaultKind::forbidden});
    const auto answer =
        run_command(settings_for(server), command, R"({"token":"standin-token","fileIds":["a","ghost","c","a"]})");
    runs.emplace_back(answer_text(answer), requests_of(server));
  }
  EXPECT_EQ(runs[0].first, R"(["a"])");
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(Removal, EmptyListAndArgumentRejectionsSendNothing) {
  auto server = start();
  const std::pair<const char*, const char*> cases[] = {
      {R"({"token":"standin-token","fileIds":[]})", "[]"},
      {R"({"token":"standin-token"})",
       "error: invalid args `fileIds` for command `delete_files`: command delete_files missing required key fileIds"},
      {R"({"fileIds":["a"]})",
       "error: invalid args `token` for command `delete_files`: command delete_files missing required key token"},
      {R"({"token":"standin-token","fileIds":["a",2]})",
       "error: invalid args `fileIds` for command `delete_files`: invalid type: integer `2`, expected a string"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(answer_text(run_command(settings_for(server), "delete_files", arguments)), expected) << arguments;
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pairsweep
