#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "scan/file_item.hpp"
#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using testing::listings_of;
using testing::names_of;
using testing::ScanRunner;
using testing::start_standin;

std::string files_json(std::string_view prefix, int count) {
  std::string json;
  for (int i = 1; i <= count; ++i) {
    if (!json.empty()) json += ',';
    json += R"({"name":")" + std::string(prefix) + std::to_string(i) + R"(.txt","size":1})";
  }
  return json;
}

TEST(FileItems, MapGraphItemsToFiles) {
  struct Case {
    const char* what;
    GraphDriveItem item;
    const char* expected_json;
  };
  GraphHashes sha1{.sha1_hash = "S1", .quick_xor_hash = "Q1"};
  GraphHashes quick_xor_only{.quick_xor_hash = "Q2"};
  const Case cases[] = {
      {"every field",
       {.id = "ID!1", .name = "a.txt", .size = 7, .file = GraphFile{.mime_type = "text/plain", .hashes = sha1},
        .parent_reference = GraphParentReference{.path = "/drive/root:/Docs"},
        .last_modified_date_time = "2024-01-02T03:04:05Z", .download_url = "http://x/content"},
       R"({"id":"ID!1","name":"a.txt","size":7,"path":"/drive/root:/Docs/a.txt","last_modified":"2024-01-02T03:04:05Z","mime_type":"text/plain","download_url":"http://x/content","hash":"S1"})"},
      {"nothing but a file facet", {.file = GraphFile{}},
       R"({"id":"","name":"","size":0,"path":"/","last_modified":"","mime_type":"application/octet-stream","download_url":null,"hash":null})"},
      {"reference without path", {.name = "n", .file = GraphFile{}, .parent_reference = GraphParentReference{}},
       R"({"id":"","name":"n","size":0,"path":"/n","last_modified":"","mime_type":"application/octet-stream","download_url":null,"hash":null})"},
      {"empty top-level hashes win over the facet's", {.file = GraphFile{.hashes = sha1}, .hashes = GraphHashes{}},
       R"({"id":"","name":"","size":0,"path":"/","last_modified":"","mime_type":"application/octet-stream","download_url":null,"hash":null})"},
      {"quickXorHash alone", {.file = GraphFile{}, .hashes = quick_xor_only},
       R"({"id":"","name":"","size":0,"path":"/","last_modified":"","mime_type":"application/octet-stream","download_url":null,"hash":"Q2"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string json;
    write_file_item(json, to_file_item(c.item));
    EXPECT_EQ(json, c.expected_json);
  }
}

// The answer is written as text straight from the records: every byte must come
// out as the JSON library writes it, escapes included.
TEST(FileItems, TextsAreWrittenAsTheJsonLibraryWritesThem) {
  std::string every_byte;
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string texts[] = {every_byte, std::string("nul\0inside", 11), "\"quoted\" back\\slash /",
                               "R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80", "",
                               // Escapes at every place of an eight-byte stretch of plain text.
                               "plain text01234\"plain text0123\\plain text012\nplain text0\x1fplain text"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const FileItem item({.id = text, .name = text, .size = UINT64_MAX, .parent_path = text, .last_modified = text,
                         .mime_type = text, .download_url = text, .hash = text});
    std::string json;
    write_file_item(json, item);
    const boost::json::object expected{
        {"id", text},          {"name", text},      {"size", UINT64_MAX},   {"path", text + "/" + text},
        {"last_modified", text}, {"mime_type", text}, {"download_url", text}, {"hash", text}};
    EXPECT_EQ(json, boost::json::serialize(expected));
  }
}

// The sub-folder listings (not root's) that have arrived, as their one-letter ids in order.
std::string subfolders_arrived(const std::vector<sandbox::RequestRecord>& arrived) {
  const std::string_view prefix = "/v1.0/me/drive/items/";
  std::string ids;
  for (const auto& record : arrived) {
    const auto id = std::string_view(record.target).substr(prefix.size(), 1);
    if (id != "r") ids += id;
  }
  return ids;
}

TEST(ListingWalk, PagesThenSubfoldersInTheOrderTheyEnd) {
  // Root has five files (two pages of three) and two sub-folders on page one;
  // "slow" is held until "fast" has ended, so its files come last.
  auto server = start_standin(R"({"children":[
      {"id":"slow","name":"Slow","children":[{"name":"s.txt","size":1}]},
      {"name":"r1.txt","size":1},
      {"id":"fast","name":"Fast","children":[{"name":"f.txt","size":1}]},
      {"name":"r2.txt","size":1},{"name":"r3.txt","size":1},{"name":"r4.txt","size":1}]})",
                              3);
  const auto slow = std::make_shared<sandbox::Gate>();
  server.set_fault("slow", {.gate = slow});
  ScanRunner runner{server};

  auto walking = runner.start_walk("root");
  ASSERT_TRUE(testing::eventually([&] { return runner.files_found == 2; })) << "r1.txt and f.txt";
  for (const auto& record : server.arrivals())
    EXPECT_EQ(record.target.find("skiptoken"), std::string::npos) << "no second page while slow runs";
  slow->open();
  auto files = walking.get();

  ASSERT_TRUE(files.ok()) << files.error().message;
  EXPECT_EQ(names_of(*files), (std::vector<std::string>{"r1.txt", "f.txt", "s.txt", "r2.txt", "r3.txt", "r4.txt"}));
  const auto root_pages = listings_of(server, "root");
  ASSERT_EQ(root_pages.size(), 2u);
  EXPECT_NE(root_pages[1].target.find("skiptoken"), std::string::npos);
  EXPECT_GE(root_pages[1].start, listings_of(server, "slow").front().end);
}

TEST(ListingWalk, AtMostFourSubfoldersOfAPageAtOnce) {
  std::string children;
  std::map<char, std::shared_ptr<sandbox::Gate>> gates;
  for (char folder = 'a'; folder <= 'f'; ++folder) {
    if (!children.empty()) children += ',';
    children += R"({"id":")" + std::string(1, folder) + R"(","name":"F)" + folder + R"(","children":[{"name":")" +
                folder + R"(.txt","size":1}]})";
    gates[folder] = std::make_shared<sandbox::Gate>();
  }
  auto server = start_standin(R"({"children":[)" + children + "]}");
  for (auto& [folder, gate] : gates) server.set_fault(std::string(1, folder), {.gate = gate});
  ScanRunner runner{server};
  const auto arrived = [&](std::size_t count) {
    return server.wait_until([count](const auto& requests, const auto&) {
      return subfolders_arrived(requests).size() >= count;
    });
  };
  // Each sub-folder holds one file, so the count tells how many sub-walks have ended.
  const auto ended = [&](std::uint32_t count) {
    return testing::eventually([&] { return runner.files_found == count; });
  };

  auto walking = runner.start_walk("root");
  // a..d start together; when a ends, e starts; when b ends, f starts.
  // The four that start together arrive in any order, on their own connections.
  const auto arrival_order = [&] {
    std::string ids = subfolders_arrived(server.arrivals());
    std::sort(ids.begin(), ids.begin() + std::min<std::ptrdiff_t>(4, static_cast<std::ptrdiff_t>(ids.size())));
    return ids;
  };
  ASSERT_TRUE(arrived(4));
  EXPECT_EQ(arrival_order(), "abcd");
  gates['a']->open();
  ASSERT_TRUE(arrived(5));
  EXPECT_EQ(arrival_order(), "abcde");
  gates['b']->open();
  ASSERT_TRUE(arrived(6));
  EXPECT_EQ(arrival_order(), "abcdef");
  // The rest end in the order f, e, c, d.
  std::uint32_t done = 2;
  for (const char folder : {'f', 'e', 'c'}) {
    ASSERT_TRUE(ended(done));
    gates[folder]->open();
    ++done;
  }
  ASSERT_TRUE(ended(done));
  gates['d']->open();
  auto files = walking.get();

  ASSERT_TRUE(files.ok()) << files.error().message;
  EXPECT_EQ(names_of(*files), (std::vector<std::string>{"a.txt", "b.txt", "f.txt", "e.txt", "c.txt", "d.txt"}));
  EXPECT_GE(listings_of(server, "e").front().start, listings_of(server, "a").front().end);
  EXPECT_GE(listings_of(server, "f").front().start, listings_of(server, "b").front().end);
}

TEST(ListingWalk, ProgressAtEveryFiftiethFileOfTheRun) {
  auto server = start_standin(R"({"children":[{"id":"sub","name":"Sub","children":[)" + files_json("s", 60) +
                              "]}," + files_json("r", 49) + "]}");
  ScanRunner runner{server};

  auto files = runner.walk("root");

  ASSERT_TRUE(files.ok());
  EXPECT_EQ(files->size(), 109u);
  EXPECT_EQ(runner.recorder.progress(), (std::vector<std::string>{"listing:50:0", "listing:100:0"}));
  EXPECT_EQ(runner.recorder.events().front().payload.at("message"), "Found 50 files...");
}

TEST(ListingWalk, CancelledBeforeTheFirstPageAsksForNothing) {
  auto server = start_standin(R"({"children":[{"name":"a.txt","size":1}]})");
  ScanRunner runner{server};

  auto files = runner.walk("root", /*cancelled=*/true);

  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(runner.recorder.progress(), (std::vector<std::string>{"cancelled:0:0"}));
  EXPECT_EQ(runner.recorder.events().front().payload.at("message"),
            "Scan has been cancelled. Processing found files...");
}

TEST(ListingWalk, FailingSubfolderIsDroppedAndTopLevelFailureIsReported) {
  using sandbox::FaultKind;
  struct Case {
    FaultKind fault;
    // How the message starts, the client's cause included; null: the walk succeeds with nothing.
    const char* top_level_error;
  };
  const Case cases[] = {
      {FaultKind::unauthorized, "Unauthorized"},
      {FaultKind::forbidden, nullptr},
      {FaultKind::not_found, nullptr},
      {FaultKind::server_error, nullptr},
      {FaultKind::html_body, "Failed to parse items: error decoding response body"},
      {FaultKind::cut_body, "Failed to parse items: Transferred a partial file"},
      {FaultKind::drop_connection, "List files failed: Server returned nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    auto server = start_standin(R"({"children":[{"name":"top.txt","size":1},
        {"id":"bad","name":"Bad","children":[{"name":"lost.txt","size":1}]},
        {"id":"good","name":"Good","children":[{"name":"kept.txt","size":1}]}]})");
    server.set_fault("bad", {.kind = c.fault});
    ScanRunner runner{server};

    auto files = runner.walk("root");
    ASSERT_TRUE(files.ok()) << files.error().message;
    EXPECT_EQ(names_of(*files), (std::vector<std::string>{"top.txt", "kept.txt"}));

    auto top_level = runner.walk("bad");
    if (c.top_level_error) {
      ASSERT_FALSE(top_level.ok());
      EXPECT_TRUE(top_level.error().message.starts_with(c.top_level_error)) << top_level.error().message;
    } else {
      ASSERT_TRUE(top_level.ok()) << top_level.error().message;
      EXPECT_TRUE(top_level->empty());
    }
  }
}

TEST(ListingWalk, OddIdsTravelAsOnePathSegment) {
  auto server = start_standin(R"({"children":[
      {"id":"a/b?c#d e%20f","name":"Odd","children":[{"name":"odd.txt","size":1}]},
      {"id":"ABC123!456","name":"Real","children":[{"name":"real.txt","size":1}]},
      {"id":"..","name":"Dots","children":[{"name":"dots.txt","size":1}]}]})");
  ScanRunner runner{server};

  auto files = runner.walk("root");

  ASSERT_TRUE(files.ok()) << files.error().message;
  auto names = names_of(*files);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dots.txt", "odd.txt", "real.txt"}));
  EXPECT_EQ(listings_of(server, "ABC123!456").size(), 1u);
  EXPECT_EQ(listings_of(server, "a%2Fb%3Fc%23d%20e%2520f").size(), 1u);
  EXPECT_EQ(listings_of(server, "%2E%2E").size(), 1u);
}

TEST(ListingWalk, NextPageOnAnotherHostIsNeverAskedFor) {
  auto other = start_standin(R"({"children":[]})");
  auto server = start_standin(R"({"children":[{"name":"a.txt","size":1},{"name":"b.txt","size":1}]})", 1);
  server.set_fault("root", {.next_link_base = other.base_url()});
  ScanRunner runner{server};

  auto files = runner.walk("root");

  ASSERT_FALSE(files.ok());
  EXPECT_TRUE(files.error().message.starts_with("Failed to parse items: ")) << files.error().message;
  EXPECT_TRUE(other.requests().empty());
}

TEST(ListingWalk, TokenThatIsNoHeaderValueFailsBeforeSending) {
  auto server = start_standin(R"({"children":[]})");
  ScanRunner runner{server};

  auto result = runner.scan(testing::Mode::quick, {"root"}, "abc\r\nX-Injected: 1");

  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with("List files failed: ")) << result.error().message;
  EXPECT_EQ(result.error().message.find("abc"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pairsweep
