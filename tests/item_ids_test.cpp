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

}  // namespace
}  // namespace pairsweep
