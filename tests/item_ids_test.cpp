// Item ids that are awkward in an address travel the same way through every
// request that carries one: scan listing, folder listing and removal.
#include <gtest/gtest.h>

#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using testing::answer_text;
using testing::run_command;
using testing::settings_for;

std::string json_string(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }

TEST(ItemIds, ScanFolderListingAndRemovalAcceptTheSameIds) {
  const std::string ids[] = {"{a}",     "p|q",          "x^y",   "[1]",     "\"q\"", "<t>",        "`b`",
                             "ABC123!456", "a/b?c#d e%20f", "a+b&c=d;e", "..", ".", "\xC3\xA9\xE2\x82\xAC", "~_-"};
  std::string children;
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    if (!children.empty()) children += ',';
    // Each folder's one file has the folder's id with "f" in front.
    children += R"({"id":)" + json_string(ids[i]) + R"(,"name":"Folder)" + std::to_string(i) +
                R"(","children":[{"id":)" + json_string("f" + ids[i]) + R"(,"name":"file)" + std::to_string(i) +
                R"(.txt","size":1}]})";
  }
  auto server = testing::start_standin(R"({"children":[)" + children + "]}");
  const ServiceSettings settings = settings_for(server);

  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const std::string expected_name = "\"file" + std::to_string(i) + ".txt\"";
    const std::string folder = json_string(ids[i]);
    const std::string file = json_string("f" + ids[i]);

    const auto listed = run_command(settings, "list_folders", R"({"token":"standin-token","folderId":)" + folder + "}");
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    ASSERT_EQ(listed->as_array().size(), 1u);
    EXPECT_EQ(boost::json::serialize(listed->as_array()[0].at("name")), expected_name);

    const auto scanned =
        run_command(settings, "quick_scan", R"({"token":"standin-token","folderIds":[)" + folder + "]}");
    ASSERT_TRUE(scanned.ok()) << scanned.error().message;
    EXPECT_EQ(scanned->at("total_files_scanned"), 1);

    const auto removed = run_command(settings, "delete_files", R"({"token":"standin-token","fileIds":[)" + file + "]}");
    EXPECT_EQ(answer_text(removed), "[" + file + "]");
  }
  for (const auto& record : server.requests()) {
    EXPECT_EQ(record.status, record.method == "DELETE" ? 204u : 200u) << record.method << " " << record.target;
  }
}

// Graph addresses go out exactly as built: libcurl would otherwise resolve dot
// segments, and newer versions read "%2E" as a dot too, so an id of "." or ".."
// would reach another item's address.
TEST(ItemIds, GraphRequestsKeepTheirPathExactlyAsBuilt) {
  const std::pair<std::string, std::string> ids[] = {
      {".", "%2E"}, {"..", "%2E%2E"}, {"a/../b", "a%2F..%2Fb"}, {"...", "..."}, {"./..", ".%2F.."}};
  std::string children;
  for (const auto& [id, encoded] : ids) {
    if (!children.empty()) children += ',';
    children += R"({"id":)" + json_string(id) + R"(,"name":"n","children":[{"name":"f.txt","size":1}]})";
  }
  auto server = testing::start_standin(R"({"children":[)" + children + "]}");
  const ServiceSettings settings = settings_for(server);

  for (const auto& [id, encoded] : ids) {
    SCOPED_TRACE(id);
    server.clear_log();
    (void)run_command(settings, "list_folders", R"({"token":"standin-token","folderId":)" + json_string(id) + "}");
    (void)run_command(settings, "quick_scan", R"({"token":"standin-token","folderIds":[)" + json_string(id) + "]}");
    (void)run_command(settings, "delete_files", R"({"token":"standin-token","fileIds":[)" + json_string(id) + "]}");
    std::vector<std::string> targets;
    for (const auto& record : server.requests()) targets.push_back(record.method + " " + record.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /v1.0/me/drive/items/" + encoded + "/children?%24top=100",
                                                 "GET /v1.0/me/drive/items/" + encoded + "/children?$top=999",
                                                 "DELETE /v1.0/me/drive/items/" + encoded}));
  }

  // A next page's address is asked for as Graph gave it, dot segments and all.
  auto paged = testing::start_standin(R"({"children":[{"name":"a.txt","size":1},{"name":"b.txt","size":1}]})", 1);
  paged.set_fault("root", {.next_link_base = paged.base_url() + "/x/.."});
  (void)run_command(settings_for(paged), "quick_scan", R"({"token":"standin-token","folderIds":["root"]})");
  const auto requests = paged.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].target.starts_with("/x/../v1.0/me/drive/items/")) << requests[1].target;
}

}  // namespace
}  // namespace pairsweep
