#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using testing::listings_of;
using testing::Mode;
using testing::ScanRunner;
using testing::start_standin;

// Group contents as sorted "name" lists, independent of the map's order.
std::vector<std::vector<std::string>> groups_of(const ScanResult& result) {
  std::vector<std::vector<std::string>> groups;
  for (const auto& group : result.duplicate_groups) {
    std::vector<std::string> names;
    for (const auto& file : group.files) names.emplace_back(file.name());
    std::sort(names.begin(), names.end());
    groups.push_back(names);
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

TEST(Scans, LowerCaseNameUsesFullMappingsWithoutLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"Report.PDF", "report.pdf"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},     // ΟΔΟΣ → οδος, final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                     // ΣΑ → σα
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                       // İ → i + combining dot
      {"\xC3\x84rger.TXT", "\xC3\xA4rger.txt"},
  };
  for (auto [name, lowered] : cases) EXPECT_EQ(lower_case_name(name), lowered) << name;
}

TEST(Scans, QuickScanGroupsByCaseFoldedNameAndSize) {
  auto server = start_standin(R"({"children":[
      {"name":"Report.PDF","size":10},{"id":"sub","name":"Sub","children":[
        {"name":"report.pdf","size":10},{"name":"REPORT.pdf","size":10},{"name":"report.pdf","size":11},
        {"name":"empty","size":0},{"name":"EMPTY","size":0}]},
      {"name":"unique.txt","size":10}]})");
  ScanRunner runner{server};

  auto result = runner.scan(Mode::quick, {"root"});

  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(groups_of(*result), (std::vector<std::vector<std::string>>{
                                    {"EMPTY", "empty"}, {"REPORT.pdf", "Report.PDF", "report.pdf"}}));
  EXPECT_EQ(result->total_files_scanned, 7u);
  EXPECT_EQ(result->total_duplicates, 3u);
  EXPECT_EQ(result->wasted_space, 20u);
  for (std::size_t i = 0; i < result->duplicate_groups.size(); ++i) {
    EXPECT_EQ(result->duplicate_groups[i].group_id, "group-" + std::to_string(i + 1));
    EXPECT_EQ(result->duplicate_groups[i].match_type, "name_size");
  }
  // Files of a group keep listing order: the root's file came first.
  for (const auto& group : result->duplicate_groups) {
    if (group.files.size() == 3) {
      EXPECT_EQ(group.files.front().name(), "Report.PDF");
    }
  }
  EXPECT_EQ(runner.recorder.progress(),
            (std::vector<std::string>{"listing:0:0", "comparing:0:7", "complete:7:7"}));
  const auto events = runner.recorder.events();
  EXPECT_EQ(events[0].payload.at("message"), "Listing files from OneDrive...");
  EXPECT_EQ(events[1].payload.at("message"), "Comparing 7 files by name and size...");
  EXPECT_EQ(events[2].payload.at("message"), "Quick scan complete!");
}

TEST(Scans, DeepScanGroupsBySizeAndReportedHash) {
  auto server = start_standin(R"({"children":[
      {"name":"a","size":5,"sha1":"H1"},{"name":"b","size":5,"sha1":"H1"},{"name":"c","size":6,"sha1":"H1"},
      {"name":"d","size":5,"quickXor":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="},{"name":"e","size":5,"quickXor":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"name":"g","size":5,"sha1":"0000000000000000000000000000000000000000"},{"name":"h","size":5,"quickXor":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {"name":"x","size":5},{"name":"y","size":5}]})");
  ScanRunner runner{server};

  auto result = runner.scan(Mode::deep, {"root"});

  ASSERT_TRUE(result.ok()) << result.error().message;
  // sha1 and quickXor texts are compared as texts; files without a hash take no part.
  EXPECT_EQ(groups_of(*result), (std::vector<std::vector<std::string>>{{"a", "b"}, {"d", "e", "h"}}));
  EXPECT_EQ(result->total_files_scanned, 9u);
  EXPECT_EQ(result->scan_mode, "deep");
  EXPECT_EQ(result->duplicate_groups[0].match_type, "hash");
  EXPECT_EQ(runner.recorder.events()[1].payload.at("message"),
            "Comparing 9 files by unique metadata fingerprint...");
  EXPECT_EQ(runner.recorder.events()[2].payload.at("message"), "Instant deep scan complete!");
}

TEST(Scans, ResultIsWrittenWithItsKeysInOrder) {
  ScanResult result{.total_files_scanned = 4294967295u, .total_duplicates = 3, .wasted_space = UINT64_MAX,
                    .scan_mode = "deep"};
  const auto file = [](std::string_view id) {
    return FileItem({.id = id, .name = "n", .size = 2, .parent_path = "/p", .last_modified = "t",
                     .mime_type = "m", .hash = "h"});
  };
  DuplicateGroup first{.group_id = "group-1", .match_type = "hash"};
  first.files.push_back(file("a"));
  first.files.push_back(file("b"));
  DuplicateGroup second{.group_id = "group-2", .match_type = "hash"};
  second.files.push_back(file("c"));
  result.duplicate_groups.push_back(std::move(first));
  result.duplicate_groups.push_back(std::move(second));

  const std::string item = R"("name":"n","size":2,"path":"/p/n","last_modified":"t","mime_type":"m","download_url":null,"hash":"h"})";
  EXPECT_EQ(write_scan_result(result),
            R"({"total_files_scanned":4294967295,"duplicate_groups":[{"group_id":"group-1","files":[{"id":"a",)" + item +
                R"(,{"id":"b",)" + item + R"(],"match_type":"hash"},{"group_id":"group-2","files":[{"id":"c",)" + item +
                R"(],"match_type":"hash"}],"total_duplicates":3,"wasted_space":18446744073709551615,"scan_mode":"deep"})");
}

TEST(Scans, EmptyFolderListSendsNothing) {
  auto server = start_standin(R"({"children":[]})");
  ScanRunner runner{server};

  auto result = runner.scan(Mode::quick, {});

  ASSERT_TRUE(result.ok());
  EXPECT_EQ(write_scan_result(*result),
            R"({"total_files_scanned":0,"duplicate_groups":[],"total_duplicates":0,"wasted_space":0,"scan_mode":"quick"})");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(runner.recorder.progress(), (std::vector<std::string>{"listing:0:0", "comparing:0:0", "complete:0:0"}));
}

// A folder chosen twice, or together with a folder inside it, must not make
// a file a duplicate of itself: removing the "copy" would remove the only one.
TEST(Scans, EachDriveItemIsListedOnceWhateverTheChosenIds) {
  auto server = start_standin(R"({"children":[
      {"id":"photos","name":"Photos","children":[
        {"id":"P1","name":"beach.jpg","size":7,"sha1":"B"},
        {"id":"holiday","name":"Holiday","children":[
          {"id":"H1","name":"Thumbs.db","size":3,"sha1":"T"},
          {"id":"H2","name":"sunrise.jpg","size":5,"sha1":"S"}]}]},
      {"id":"copies","name":"Copies","children":[{"id":"C1","name":"sunrise.jpg","size":5,"sha1":"S"}]}]})");
  ScanRunner runner{server};
  const struct {
    std::vector<std::string> chosen;
    std::vector<std::string> listed;  // ids in listing order
    std::size_t children_requests;
  } cases[] = {
      {{"photos", "holiday"}, {"P1", "H1", "H2"}, 2},
      {{"holiday", "photos"}, {"H1", "H2", "P1"}, 2},
      {{"holiday", "holiday"}, {"H1", "H2"}, 1},
      {{"root", "root"}, {"P1", "H1", "H2", "C1"}, 4},
      {{"holiday", "root", "copies"}, {"H1", "H2", "P1", "C1"}, 4},
  };
  for (const auto& c : cases) {
    for (Mode mode : {Mode::quick, Mode::deep}) {
      SCOPED_TRACE(boost::json::serialize(boost::json::value_from(c.chosen)));
      const std::size_t requests_before = server.requests().size();
      auto result = runner.scan(mode, c.chosen);

      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result->total_files_scanned, c.listed.size());
      std::vector<std::string> grouped;
      for (const auto& group : result->duplicate_groups)
        for (const auto& file : group.files) grouped.emplace_back(file.id());
      // Only the true copies of sunrise.jpg ever form a group.
      std::ranges::sort(grouped);
      const bool both_copies = std::ranges::count(c.listed, "C1") == 1;
      const std::vector<std::string> copies = {"C1", "H2"};
      EXPECT_EQ(grouped, both_copies ? copies : std::vector<std::string>());
      EXPECT_EQ(result->total_duplicates, both_copies ? 1u : 0u);
      EXPECT_EQ(result->wasted_space, both_copies ? 5u : 0u);
      EXPECT_EQ(server.requests().size() - requests_before, c.children_requests);
      const auto& events = runner.recorder.events();
      EXPECT_EQ(events[events.size() - 2].payload.at("total"), c.listed.size());
    }
  }
}

// A failed sub-walk drops its files. A chosen folder that was dropped so inside
// an earlier chosen folder, or lies below one that was, must still be listed:
// its files are missing otherwise, without a word.
TEST(Scans, AFolderDroppedInsideAnEarlierChosenFolderIsWalkedInItsOwnTurn) {
  using sandbox::FaultKind;
  // One item a page: "photos" lists "holiday" on its first page and beach.jpg on its second.
  const std::string drive = R"({"children":[
      {"id":"photos","name":"Photos","children":[
        {"id":"holiday","name":"Holiday","children":[{"id":"H1","name":"sunrise.jpg","size":5,"sha1":"S"}]},
        {"id":"P1","name":"beach.jpg","size":7,"sha1":"B"}]},
      {"id":"copies","name":"Copies","children":[
        {"id":"C1","name":"sunrise.jpg","size":5,"sha1":"S"},{"id":"C2","name":"beach.jpg","size":7,"sha1":"B"}]}]})";
  const struct {
    const char* what;
    std::vector<std::string> chosen;
    std::string failing_folder;
    sandbox::Fault fault;  // hits once
    std::size_t holiday_listings;
  } cases[] = {
      {"the chosen folder's own first listing fails inside the earlier one", {"photos", "holiday", "copies"},
       "holiday", {.kind = FaultKind::cut_body, .times = 1}, 2},
      // The walk of "holiday" ended well, but its files went with "photos".
      {"a folder above it fails after it was walked", {"root", "photos"}, "photos",
       {.kind = FaultKind::html_body, .page = 2, .times = 1}, 2},
  };
  for (const auto& c : cases) {
    for (Mode mode : {Mode::quick, Mode::deep}) {
      SCOPED_TRACE(c.what);
      auto server = start_standin(drive, 1);
      server.set_fault(c.failing_folder, c.fault);
      ScanRunner runner{server};

      auto result = runner.scan(mode, c.chosen);

      ASSERT_TRUE(result.ok()) << result.error().message;
      std::vector<std::vector<std::string>> groups;
      for (const auto& group : result->duplicate_groups) {
        groups.emplace_back();
        for (const auto& file : group.files) groups.back().emplace_back(file.id());
        std::ranges::sort(groups.back());
      }
      std::ranges::sort(groups);
      EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"C1", "H1"}, {"C2", "P1"}}));
      // sunrise.jpg in "holiday" counts once, though listed twice in the second case.
      EXPECT_EQ(result->total_files_scanned, 4u);
      EXPECT_EQ(listings_of(server, "holiday").size(), c.holiday_listings);
    }
  }
}

TEST(Scans, FailingTopLevelWalkFailsTheScanAndDiscardsFiles) {
  auto server = start_standin(R"({"children":[
      {"id":"first","name":"First","children":[{"name":"a","size":1}]},
      {"id":"second","name":"Second","children":[]}]})");
  server.set_fault("second", {.kind = sandbox::FaultKind::unauthorized});
  ScanRunner runner{server};

  auto result = runner.scan(Mode::quick, {"first", "second"});

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Unauthorized");
  EXPECT_EQ(runner.recorder.progress(), (std::vector<std::string>{"listing:0:0"}));
}

TEST(Scans, SubfolderFailureStillCountsWhatItListed) {
  auto server = start_standin(R"({"children":[{"name":"a","size":1},
      {"id":"sub","name":"Sub","children":[{"name":"b","size":1},{"name":"c","size":1}]}]})", 1);
  // The sub-folder's first page lists "b", its second page fails.
  server.set_fault("sub", {.kind = sandbox::FaultKind::html_body, .page = 2});
  ScanRunner runner{server};

  auto result = runner.scan(Mode::quick, {"root"});

  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->total_files_scanned, 2u);
}

TEST(Scans, CancelWhileListingGroupsWhatWasFound) {
  std::string files;
  for (int i = 0; i < 120; ++i) files += R"({"name":"same.txt","size":1},)";
  auto server = start_standin(R"({"children":[)" + files + R"({"id":"later","name":"Later","children":[]}]})", 60);
  ScanRunner runner{server};
  runner.recorder.on_event = [&](const testing::RecordedEvent& event) {
    if (event.payload.at("current") == 50) cancel_scan(runner.state);
  };

  auto result = runner.scan(Mode::quick, {"root", "root"});

  ASSERT_TRUE(result.ok());
  // The first page (60 files) was read; the cancel stopped the second page and the second folder.
  EXPECT_EQ(result->total_files_scanned, 60u);
  EXPECT_EQ(result->total_duplicates, 59u);
  EXPECT_EQ(runner.recorder.progress(), (std::vector<std::string>{"listing:0:0", "listing:50:0", "cancelled:60:60",
                                                                  "comparing:0:60", "complete:60:60"}));
  EXPECT_EQ(listings_of(server, "root").size(), 1u);
  EXPECT_FALSE(runner.state.cancel_flag->load());
}

TEST(Scans, CancelWhileGroupingKeepsPartialGroups) {
  auto server = start_standin(R"({"children":[{"name":"a","size":1},{"name":"a","size":1}]})");
  ScanRunner runner{server};
  runner.recorder.on_event = [&](const testing::RecordedEvent& event) {
    if (event.payload.at("phase") == "comparing") cancel_scan(runner.state);
  };

  auto result = runner.scan(Mode::quick, {"root"});

  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->total_files_scanned, 2u);
  EXPECT_TRUE(result->duplicate_groups.empty());
  EXPECT_EQ(runner.recorder.progress().back(), "complete:2:2");
  // The flag stays set after grouping; the next scan clears it and runs in full.
  EXPECT_TRUE(runner.state.cancel_flag->load());
  runner.recorder.on_event = nullptr;
  auto next = runner.scan(Mode::quick, {"root"});
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->duplicate_groups.size(), 1u);
}

TEST(Scans, SumsWrapAtTheirWidths) {
  auto server = start_standin(R"({"children":[{"name":"big","size":18446744073709551615},
      {"name":"big","size":18446744073709551615},{"name":"big","size":18446744073709551615}]})");
  ScanRunner runner{server};

  auto result = runner.scan(Mode::quick, {"root"});

  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->wasted_space, 18446744073709551614u);  // 2 × (2^64 − 1), modulo 2^64
}

}  // namespace
}  // namespace pairsweep
