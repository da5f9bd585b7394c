// get_drive_info and list_folders against the in-process stand-in, over loopback HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "config/shared_constants.hpp"
#include "scan_harness.hpp"
#include "services/drive_info.hpp"

namespace pairsweep {
namespace {

using namespace std::chrono_literals;
using sandbox::AccountEndpoint;
using sandbox::Fault;
using sandbox::FaultKind;
using testing::answer_text;
using testing::run_command;
using testing::settings_for;

// Sizes add up to 39 bytes; the top level lists a folder, an item with both
// facets, one with neither, then a plain file.
constexpr std::string_view drive_fixture = R"({"driveId":"0123456789abcdef","children":[
  {"id":"docs","name":"Docs","modified":"2024-01-02T03:04:05Z","children":[
    {"id":"d1","name":"a.txt","size":10,"modified":"2024-01-02T03:04:05Z"}]},
  {"id":"both","name":"odd","facets":["folder","file"],"mime":"application/zip","modified":"2023-03-03T00:00:00Z",
   "children":[]},
  {"id":"neither","name":"bare","facets":[],"size":3,"modified":"2022-02-02T00:00:00Z"},
  {"id":"f1","name":"notes.md","size":25,"mime":"text/markdown"},
  {"id":"a/b?c","name":"Slashed","children":[{"id":"s1","name":"inner.txt","size":1}]}
]})";

// Arguments shared by most commands here. ReadsTheUserThenTheDriveOneAfterTheOther checks that the
// server received this token as "Bearer standin-token" on each request.
const std::string token_arguments = R"({"token":"standin-token"})";

// Each call builds a new server over the same fixture, so faults and request logs set in one test
// never reach another. The options change the account, the page size or other behaviour.
sandbox::StandinServer start(sandbox::StandinOptions options = {}) {
  return sandbox::StandinServer(sandbox::load_fixture(drive_fixture), std::move(options));
}

// Flattens the server's request log into "METHOD target" strings, in log order, so a test can
// compare the whole sequence of requests in one assertion.
std::vector<std::string> targets_of(const sandbox::StandinServer& server) {
  std::vector<std::string> targets;
  for (const auto& record : server.requests()) targets.push_back(record.method + " " + record.target);
  return targets;
}

// Checks the fields of the answer and the order of the two requests. Worked numbers: used is 10 +
// 3 + 25 + 1 = 39 from the fixture's sizes, and remaining is 1000 − 39 = 961. The email comes from
// mail, not from the sign-in name.
TEST(DriveInfo, ReadsTheUserThenTheDriveOneAfterTheOther) {
  auto server = start({.account = {.display_name = "Åsa Öberg",
                                   .mail = "asa@example.com",
                                   .user_principal_name = "asa@contoso.onmicrosoft.com",
                                   .drive_type = "business",
                                   .quota_total = 1000}});
  // A slow user answer shows whether the drive request waited for it.
  server.set_account_fault(AccountEndpoint::user, Fault{.delay = 100ms});

  const auto answer = run_command(settings_for(server), "get_drive_info", token_arguments);

  EXPECT_EQ(answer_text(answer),
            R"({"user":{"display_name":"Åsa Öberg","email":"asa@example.com"},)"
            R"("total":1000,"used":39,"remaining":961,"drive_type":"business"})");
  const auto requests = server.requests();
  ASSERT_EQ(targets_of(server), (std::vector<std::string>{"GET /v1.0/me", "GET /v1.0/me/drive"}));
  // With the user answer delayed by 100 ms, a drive request sent alongside the user request would
  // start before that request ended. This check fails in that case.
  EXPECT_GE(requests[1].start, requests[0].end);
  for (const auto& request : requests) EXPECT_EQ(request.authorization, "Bearer standin-token");
}

TEST(DriveInfo, UserFallsBackToSignInNameThenPlaceholderAndUnknown) {
  struct Case {
    sandbox::StandinAccount account;
    std::string user;
  };
  // Expected in the second case, where neither mail nor a sign-in name exists.
  const std::string placeholder(placeholder_email);
  // Cases: with no mail, the email falls back to the sign-in name. With nothing at all, the answer
  // gives "Unknown" and the placeholder. Empty strings are kept as given, so an empty mail wins
  // over a present sign-in name.
  const Case cases[] = {
      {{.mail = std::nullopt, .user_principal_name = "ada@contoso.com"},
       R"({"display_name":"Ada Lindqvist","email":"ada@contoso.com"})"},
      {{.display_name = std::nullopt, .mail = std::nullopt, .user_principal_name = std::nullopt},
       R"({"display_name":"Unknown","email":")" + placeholder + R"("})"},
      {{.display_name = "", .mail = "", .user_principal_name = "upn@x"}, R"({"display_name":"","email":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    auto server = start({.account = c.account});
    const auto answer = run_command(settings_for(server), "get_drive_info", token_arguments);
    // Ends this case and prints the command's error text if the command failed, before at("user")
    // could run on an error.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(boost::json::serialize(answer->at("user")), c.user);
  }
}

// Neither endpoint answers successfully, yet the command succeeds with defaults: zero quota
// figures and drive type "personal".
TEST(DriveInfo, ErrorAnswersOtherThan401GiveTheDefaults) {
  auto server = start();
  server.set_account_fault(AccountEndpoint::user, Fault{.kind = FaultKind::forbidden});
  server.set_account_fault(AccountEndpoint::drive, Fault{.kind = FaultKind::server_error});

  const auto answer = run_command(settings_for(server), "get_drive_info", token_arguments);

  EXPECT_EQ(answer_text(answer), R"({"user":{"display_name":"Unknown","email":")" + std::string(placeholder_email) +
                                     R"("},"total":0,"used":0,"remaining":0,"drive_type":"personal"})");
}

TEST(DriveInfo, FailuresEndTheRunWithTheirStepsMessage) {
  struct Case {
    AccountEndpoint endpoint;
    FaultKind kind;
    // Prefix matching is used where the client's transport or decoding text follows the step's
    // prefix. The test only requires that some text follows it.
    std::string message;  // exact, or the prefix of the client's text when `prefix_only`
    bool prefix_only;
    // A failure on the user request ends the run before the drive request is sent. Only drive
    // faults expect that request in the log.
    bool drive_requested;
  };
  const Case cases[] = {
      {AccountEndpoint::user, FaultKind::unauthorized, "Unauthorized", false, false},
      {AccountEndpoint::user, FaultKind::drop_connection, "User request failed: ", true, false},
      {AccountEndpoint::user, FaultKind::html_body, "Failed to parse user: error decoding response body", false, false},
      {AccountEndpoint::user, FaultKind::cut_body, "Failed to parse user: ", true, false},
      {AccountEndpoint::drive, FaultKind::unauthorized, "Unauthorized", false, true},
      {AccountEndpoint::drive, FaultKind::drop_connection, "Drive request failed: ", true, true},
      {AccountEndpoint::drive, FaultKind::html_body, "Failed to parse drive: error decoding response body", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto server = start();
    server.set_account_fault(c.endpoint, Fault{.kind = c.kind});

    const auto answer = run_command(settings_for(server), "get_drive_info", token_arguments);

    ASSERT_FALSE(answer);
    const std::string& message = answer.error().message;
    if (c.prefix_only) {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      EXPECT_GT(message.size(), c.message.size()) << "the client's text follows the prefix";
    } else {
      EXPECT_EQ(message, c.message);
    }
    const auto targets = targets_of(server);
    // Counts drive requests in the log, so the test shows whether the run reached the drive step.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "GET /v1.0/me/drive") > 0, c.drive_requested);
  }
}

// With pages of three, only Docs, odd and bare come back, out of the five root children.
TEST(DriveInfoListFolders, MapsEveryChildOfTheFirstPageOnly) {
  auto server = start({.page_size = 3});

  const auto answer = run_command(settings_for(server), "list_folders", token_arguments);

  // The server's download address for an item. Only "both", which has a file facet, is expected to
  // carry one.
  const std::string download = server.base_url() + "/content/both";
  // Docs reports size 10 and child_count 1 from the fixture. "both" has both facets: it counts as
  // a folder, but it keeps its own mime type and its download address. "neither" is not a folder
  // and falls back to application/octet-stream.
  EXPECT_EQ(answer_text(answer),
            R"([{"id":"docs","name":"Docs","size":10,"child_count":1,"is_folder":true,"path":"/drive/root:/Docs",)"
            R"("last_modified":"2024-01-02T03:04:05Z","mime_type":"folder","download_url":null},)"
            R"({"id":"both","name":"odd","size":0,"child_count":0,"is_folder":true,"path":"/drive/root:/odd",)"
            R"("last_modified":"2023-03-03T00:00:00Z","mime_type":"application/zip","download_url":")" +
                download + R"("},)"
                R"({"id":"neither","name":"bare","size":3,"child_count":0,"is_folder":false,"path":"/drive/root:/bare",)"
                R"("last_modified":"2022-02-02T00:00:00Z","mime_type":"application/octet-stream","download_url":null}])");
  // One request: the page's nextLink is not followed, and "$top" travels form-encoded.
  EXPECT_EQ(targets_of(server), (std::vector<std::string>{"GET /v1.0/me/drive/root/children?%24top=100"}));
}

TEST(DriveInfoListFolders, ListsTheRootOrTheGivenFolder) {
  struct Case {
    const char* arguments;
    const char* target;
    std::vector<std::string> names;
  };
  // A null folderId behaves like an absent one and lists the root.
  const Case cases[] = {
      {R"({"token":"standin-token"})", "/v1.0/me/drive/root/children?%24top=100",
       {"Docs", "odd", "bare", "notes.md", "Slashed"}},
      {R"({"token":"standin-token","folderId":null})", "/v1.0/me/drive/root/children?%24top=100",
       {"Docs", "odd", "bare", "notes.md", "Slashed"}},
      {R"({"token":"standin-token","folderId":"docs"})", "/v1.0/me/drive/items/docs/children?%24top=100", {"a.txt"}},
      // Characters that would change the address's structure are escaped.
      {R"({"token":"standin-token","folderId":"a/b?c"})", "/v1.0/me/drive/items/a%2Fb%3Fc/children?%24top=100",
       {"inner.txt"}},
      // An empty id is sent as it is; the service's error answer lists nothing.
      {R"({"token":"standin-token","folderId":""})", "/v1.0/me/drive/items//children?%24top=100", {}},
  };
  // One server serves every case. clear_log empties the log before each command, so each target
  // comparison sees only that case's request.
  auto server = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    server.clear_log();

    const auto answer = run_command(settings_for(server), "list_folders", c.arguments);

    ASSERT_TRUE(answer) << answer.error().message;
    std::vector<std::string> names;
    for (const auto& item : answer->as_array()) names.emplace_back(item.at("name").as_string());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(targets_of(server), (std::vector<std::string>{std::string("GET ") + c.target}));
  }
}

TEST(DriveInfoListFolders, FailureMessages) {
  struct Case {
    FaultKind kind;
    std::string answer;  // answer_text, or its prefix when `prefix_only`
    bool prefix_only;
  };
  // A 403 gives an empty list, not an error, like the defaults get_drive_info falls back to.
  // Failed answers appear in answer_text with the "error: " prefix.
  const Case cases[] = {
      {FaultKind::unauthorized, "error: Unauthorized", false},
      {FaultKind::drop_connection, "error: Folder request failed: ", true},
      {FaultKind::html_body, "error: Failed to parse folders: error decoding response body", false},
      {FaultKind::cut_body, "error: Failed to parse folders: ", true},
      {FaultKind::forbidden, "[]", false},
  };
  auto server = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The fault is keyed by the item id "docs". Each case replaces the previous case's fault on
    // the same server.
    server.set_fault("docs", Fault{.kind = c.kind});
    const auto text = answer_text(run_command(settings_for(server), "list_folders",
                                              R"({"token":"standin-token","folderId":"docs"})"));
    if (c.prefix_only) {
      EXPECT_TRUE(text.starts_with(c.answer)) << text;
      EXPECT_GT(text.size(), c.answer.size());
    } else {
      EXPECT_EQ(text, c.answer);
    }
  }
}

TEST(DriveInfoListFolders, RejectionsSendNothing) {
  auto server = start();
  // A copy of the settings whose service address cannot be parsed; the server itself is unchanged.
  ServiceSettings unparsable = settings_for(server);
  unparsable.graph_base_url = "http://[bad";
  // Both argument errors are rejected while the arguments are read: a non-string folderId and a
  // missing token.
  const std::pair<std::string, std::string> cases[] = {
      {answer_text(run_command(settings_for(server), "list_folders", R"({"token":"standin-token","folderId":5})")),
       "error: invalid args `folderId` for command `list_folders`: invalid type: integer `5`, expected a string"},
      {answer_text(run_command(settings_for(server), "list_folders", R"({"folderId":"docs"})")),
       "error: invalid args `token` for command `list_folders`: command list_folders missing required key token"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
  // An address that does not parse fails like a request with no answer.
  const auto text = answer_text(run_command(unparsable, "list_folders", token_arguments));
  EXPECT_TRUE(text.starts_with("error: Folder request failed: ")) << text;
  // An empty log shows that none of the three commands, including the one with the unparsable
  // address, reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(DriveInfoToFolderItem, FillsWhatTheItemLacks) {
  struct Case {
    GraphDriveItem item;
    const char* written;
  };
  // Cases: an empty item gives path "/", the octet-stream mime type and a null download address. A
  // folder facet alone gives is_folder true, mime "folder" and path "/Photos". An empty parent
  // reference still gives "/x.bin", and a file facet without a mime type falls back to
  // octet-stream.
  const Case cases[] = {
      {{}, R"({"id":"","name":"","size":0,"child_count":0,"is_folder":false,"path":"/","last_modified":"",)"
           R"("mime_type":"application/octet-stream","download_url":null})"},
      {{.name = "Photos", .folder = GraphFolder{}},
       R"({"id":"","name":"Photos","size":0,"child_count":0,"is_folder":true,"path":"/Photos","last_modified":"",)"
       R"("mime_type":"folder","download_url":null})"},
      {{.id = "F", .name = "x.bin", .file = GraphFile{}, .parent_reference = GraphParentReference{}},
       R"({"id":"F","name":"x.bin","size":0,"child_count":0,"is_folder":false,"path":"/x.bin","last_modified":"",)"
       R"("mime_type":"application/octet-stream","download_url":null})"},
  };
  for (const Case& c : cases) {
    // The serialized text is compared exactly, so the order of the written members is part of what
    // this test checks.
    EXPECT_EQ(boost::json::serialize(write_folder_item(to_folder_item(c.item))), c.written);
  }
}

}  // namespace
}  // namespace pairsweep
