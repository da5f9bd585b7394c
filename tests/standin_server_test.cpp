// The Graph stand-in, exercised as the app meets it: over loopback HTTP.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "sandbox/drive.hpp"
#include "sandbox/standin_server.hpp"

namespace {

using namespace pairsweep::sandbox;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view good_token = "Bearer standin-token";

// Docs holds five children for paging; the top level holds the odd items.
constexpr std::string_view small_drive = R"({
  "driveId": "0123456789abcdef",
  "name": "root",
  "children": [
    {"id": "docs", "name": "Docs", "children": [
      {"id": "sub", "name": "Sub", "children": [{"name": "deep.txt", "size": 1}]},
      {"name": "a.txt", "size": 10, "sha1": "AB12", "quickXor": "qx==", "mime": "text/plain",
       "created": "2023-01-01T00:00:00Z", "modified": "2024-01-02T03:04:05Z"},
      {"name": "b.txt", "size": 20, "sha1": "AB12"},
      {"name": "c.txt", "size": 30, "quickXor": "cc=="},
      {"name": "d.txt", "size": 40}
    ]},
    {"id": "slow", "name": "Slow", "children": [{"name": "s.txt"}]},
    {"id": "both", "name": "both", "facets": ["folder", "file"], "size": 7, "children": []},
    {"id": "neither", "name": "neither", "facets": []},
    {"id": "nameless", "size": 3, "sha1": "EE"},
    {"name": "Quote \"\\ \n\u0001 é", "size": 1},
    {"id": "a/b", "name": "slash", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]},
    {"id": "a?b", "name": "question", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]},
    {"id": "a#b", "name": "hash", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]},
    {"id": "a%b", "name": "percent", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]},
    {"id": "a b", "name": "space", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]},
    {"id": "é+ü", "name": "unicode", "children": [{"name": "1"}, {"name": "2"}, {"name": "3"}]}
  ]
})";

std::string encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

struct Answer {
  boost::system::error_code error;  // set when no whole answer arrived
  unsigned status = 0;
  std::string content_type;
  std::string retry_after;
  std::string allow_origin;
  std::string disposition;
  std::string body;

  json::object object() const { return json::parse(body).as_object(); }
  std::string error_code() const { return std::string(object().at("error").at("code").as_string()); }
};

// One keep-alive connection.
class Client {
 public:
  explicit Client(const StandinServer& server) : base_(server.base_url()) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server.port()));
  }

  // target: a path, or an absolute address on this server as nextLinks are.
  Answer get(std::string_view target, std::optional<std::string_view> authorization = good_token) {
    return send(beast::http::verb::get, target, authorization);
  }

  Answer send(beast::http::verb method, std::string_view target, std::optional<std::string_view> authorization) {
    if (target.starts_with("http")) {
      EXPECT_TRUE(target.starts_with(base_)) << target;
      target.remove_prefix(std::min(base_.size(), target.size()));
    }
    beast::http::request<beast::http::empty_body> request{method, target, 11};
    request.set(beast::http::field::host, "127.0.0.1");
    if (authorization) request.set(beast::http::field::authorization, *authorization);
    Answer answer;
    beast::http::write(socket_, request, answer.error);
    beast::http::response<beast::http::string_body> response;
    if (!answer.error) beast::http::read(socket_, buffer_, response, answer.error);
    if (answer.error) return answer;
    answer.status = response.result_int();
    answer.content_type = std::string(response[beast::http::field::content_type]);
    answer.retry_after = std::string(response[beast::http::field::retry_after]);
    answer.allow_origin = std::string(response[beast::http::field::access_control_allow_origin]);
    answer.disposition = std::string(response[beast::http::field::content_disposition]);
    answer.body = std::move(response.body());
    return answer;
  }

 private:
  std::string base_;
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
};

struct Listing {
  std::vector<json::object> items;
  std::vector<std::string> next_links;
};

Listing list_all(Client& client, std::string target) {
  Listing listing;
  for (int pages = 0; pages < 100; ++pages) {
    const auto answer = client.get(target);
    EXPECT_EQ(answer.status, 200u) << target << " " << answer.body;
    if (answer.status != 200) break;
    const auto page = answer.object();
    for (const auto& item : page.at("value").as_array()) listing.items.push_back(item.as_object());
    const auto* next = page.if_contains("@odata.nextLink");
    if (next == nullptr) break;
    target = std::string(next->as_string());
    listing.next_links.push_back(target);
  }
  return listing;
}

std::vector<std::string> names_of(const std::vector<json::object>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.emplace_back(item.at("name").as_string());
  return names;
}

json::object item_named(const std::vector<json::object>& items, std::string_view field, std::string_view value) {
  for (const auto& item : items) {
    if (const auto* found = item.if_contains(field); found != nullptr && found->as_string() == value) return item;
  }
  ADD_FAILURE() << "no item with " << field << " = " << value;
  return {};
}

std::size_t max_in_flight(const std::vector<RequestRecord>& records) {
  std::vector<std::pair<Clock::time_point, int>> edges;
  for (const auto& record : records) {
    edges.emplace_back(record.start, 1);
    edges.emplace_back(record.end, -1);
  }
  std::sort(edges.begin(), edges.end());  // an end sorts before a start at the same instant
  std::size_t now = 0;
  std::size_t most = 0;
  for (const auto& edge : edges) {
    now = static_cast<std::size_t>(static_cast<int>(now) + edge.second);
    most = std::max(most, now);
  }
  return most;
}

class StandinServerTest : public ::testing::Test {
 protected:
  StandinServer server{load_fixture(small_drive)};
  Client client{server};
};

// --- drive model -----------------------------------------------------------

TEST(StandinDrive, FixtureIdsResolveAndDerivedIdsAreCanonical) {
  const auto drive = load_fixture(small_drive);
  const auto derived = item_id(drive, drive.items[find_item(drive, "docs")].first_child + 1);
  EXPECT_TRUE(std::regex_match(derived, std::regex("0123456789ABCDEF![0-9]+"))) << derived;
  EXPECT_EQ(item_id(load_fixture(small_drive), find_item(drive, derived)), derived) << "ids are stable across loads";

  const std::string prefix = "0123456789ABCDEF!";
  const std::pair<std::string, bool> cases[] = {
      {"root", true},           {"docs", true},
      {"a/b", true},            {derived, true},
      {"missing", false},       {prefix, false},
      {prefix + "0" + derived.substr(prefix.size()), false},  // leading zero
      {"FFFFFFFFFFFFFFFF!" + derived.substr(prefix.size()), false},
      {prefix + "99999", false},
      {prefix + std::to_string(find_item(drive, "docs")), false},  // an explicit id has no second name
  };
  for (const auto& [id, resolves] : cases) EXPECT_EQ(find_item(drive, id) != no_item, resolves) << id;
}

TEST(StandinDrive, RejectsMalformedFixtures) {
  const std::string_view cases[] = {
      "not json",
      "[]",
      R"({"name":"root","children":[{"nmae":"typo"}]})",
      R"({"name":"root","children":[{"name":"x","size":-1}]})",
      R"({"name":"root","children":[{"name":"x","size":"1"}]})",
      R"({"name":"root","children":[{"name":7}]})",
      R"({"name":"root","children":[{"name":"x","facets":["folder","link"]}]})",
      R"({"name":"root","children":[{"id":"x"},{"id":"x"}]})",
      R"({"name":"root","children":[{"id":"root"}]})",
      R"({"name":"root","children":[3]})",
      R"({"name":"root","children":{"name":"x"}})",
      R"({"name":"root","children":[{"name":"x","driveId":"abc"}]})",
  };
  for (const auto text : cases) EXPECT_THROW(load_fixture(text), std::invalid_argument) << text;
}

TEST(StandinDrive, FolderSizesAddUpTheirContents) {
  const auto drive = load_fixture(small_drive);
  EXPECT_EQ(drive.items[find_item(drive, "docs")].size, 101u);
  EXPECT_EQ(drive.items[find_item(drive, "both")].size, 7u) << "an explicit size stands";
}

TEST(StandinDrive, SampleDriveHoldsManyKindsOfDuplicates) {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "sandbox" / "sample-drive.json";
  const auto drive = load_fixture_file(path.string());
  std::map<std::string, std::set<std::string>> names_by_sha1;
  std::map<std::string, std::set<std::string>> spellings;
  std::size_t files = 0;
  ItemView view;
  for (std::uint32_t index = 0; index < drive.items.size(); ++index) {
    describe(drive, index, view);
    if ((view.flags & item_file) == 0) continue;
    ++files;
    if (!view.sha1.empty()) names_by_sha1[view.sha1].insert(view.name);
    auto lower = view.name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    spellings[lower].insert(view.name);
  }
  EXPECT_GE(files, 50u);
  const auto shared = [](const auto& entry) { return entry.second.size() > 1; };
  EXPECT_TRUE(std::any_of(names_by_sha1.begin(), names_by_sha1.end(), shared)) << "one content under several names";
  EXPECT_TRUE(std::any_of(spellings.begin(), spellings.end(), shared)) << "one name in several cases";
}

// --- generator -------------------------------------------------------------

struct GeneratedFacts {
  std::size_t files = 0, folders = 0, copies = 0, deepest = 0;
  bool names_unique_per_folder = true, sizes_add_up = true, parents_consistent = true;
};

GeneratedFacts facts_of(const Drive& drive) {
  GeneratedFacts facts;
  std::set<std::tuple<std::string, std::uint64_t, std::string>> contents;
  std::vector<std::size_t> level(drive.items.size(), 0);
  ItemView view;
  for (std::uint32_t index = 0; index < drive.items.size(); ++index) {
    const Item& item = drive.items[index];
    if (index > 0) level[index] = level[item.parent] + 1;
    describe(drive, index, view);
    if ((item.flags & item_file) != 0) {
      ++facts.files;
      facts.copies += contents.emplace(view.name, view.size, view.sha1).second ? 0 : 1;
      continue;
    }
    if (index > 0) ++facts.folders;
    facts.deepest = std::max(facts.deepest, level[index]);
    std::set<std::string> names;
    std::uint64_t total = 0;
    for (auto child = item.first_child; child < item.first_child + item.child_count; ++child) {
      facts.parents_consistent = facts.parents_consistent && drive.items[child].parent == index;
      describe(drive, child, view);
      facts.names_unique_per_folder = facts.names_unique_per_folder && names.insert(view.name).second;
      total += drive.items[child].size;
    }
    facts.sizes_add_up = facts.sizes_add_up && total == item.size;
  }
  return facts;
}

TEST(StandinGenerator, ShapeFollowsParameters) {
  const GeneratorParams cases[] = {
      {.seed = 1, .files = 20000, .folders = 300, .depth = 3, .dup = 0.25},
      {.seed = 2, .files = 2000, .folders = 1, .depth = 1, .dup = 0.5},
      {.seed = 3, .files = 1000, .folders = 0, .depth = 0, .dup = 0},
      {.seed = 4, .files = 0, .folders = 10, .depth = 10, .dup = 0.3},
  };
  for (const auto& params : cases) {
    SCOPED_TRACE(params.seed);
    const auto facts = facts_of(generate_drive(params));
    EXPECT_EQ(facts.files, params.files);
    EXPECT_EQ(facts.folders, params.folders);
    EXPECT_LE(facts.deepest, params.depth);
    // Copies share name, size and hash with their original, in another folder.
    EXPECT_EQ(facts.copies, static_cast<std::size_t>(std::llround(params.dup * params.files)));
    EXPECT_TRUE(facts.names_unique_per_folder);
    EXPECT_TRUE(facts.sizes_add_up);
    EXPECT_TRUE(facts.parents_consistent);
  }
}

TEST(StandinGenerator, SeedDecidesEverything) {
  const GeneratorParams params{.seed = 9, .files = 3000, .folders = 40, .depth = 4, .dup = 0.2};
  const auto first = generate_drive(params);
  const auto again = generate_drive(params);
  auto other_params = params;
  other_params.seed = 10;
  const auto other = generate_drive(other_params);
  ItemView a, b, c;
  std::size_t differing = 0;
  for (std::uint32_t index = 0; index < first.items.size(); ++index) {
    describe(first, index, a);
    describe(again, index, b);
    describe(other, index, c);
    ASSERT_EQ(std::tie(a.id, a.name, a.sha1, a.quick_xor, a.modified, a.size, a.child_count),
              std::tie(b.id, b.name, b.sha1, b.quick_xor, b.modified, b.size, b.child_count));
    ASSERT_EQ(first.items[index].parent, again.items[index].parent);
    differing += a.id != c.id || a.name != c.name || a.sha1 != c.sha1 ? 1 : 0;
  }
  EXPECT_GT(differing, first.items.size() / 2);
}

TEST(StandinGenerator, ValuesLookLikeGraphValues) {
  const auto drive = generate_drive({.seed = 5, .files = 200, .folders = 10, .depth = 2, .dup = 0.1});
  ItemView view;
  for (std::uint32_t index = 1; index < drive.items.size(); ++index) {
    describe(drive, index, view);
    SCOPED_TRACE(view.id);
    EXPECT_TRUE(std::regex_match(view.id, std::regex("[0-9A-F]{16}![0-9]+")));
    EXPECT_EQ(find_item(drive, view.id), index);
    EXPECT_TRUE(std::regex_match(view.modified, std::regex(R"(20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z)")));
    EXPECT_LE(view.created, view.modified);
    if ((view.flags & item_file) == 0) continue;
    EXPECT_TRUE(std::regex_match(view.sha1, std::regex("[0-9A-F]{40}")));
    EXPECT_TRUE(std::regex_match(view.quick_xor, std::regex("[A-Za-z0-9+/]{27}=")));
    EXPECT_FALSE(view.mime.empty());
  }
}

TEST(StandinGenerator, ParameterText) {
  const auto params = parse_generator_params("seed=7,files=10,folders=3,depth=2,dup=0.5");
  EXPECT_EQ(std::tie(params.seed, params.files, params.folders, params.depth, params.dup),
            std::make_tuple(std::uint64_t{7}, 10u, 3u, 2u, 0.5));
  EXPECT_EQ(parse_generator_params("files=5").folders, GeneratorParams{}.folders);

  for (const auto text : {"files=", "files=-1", "files=1x", "size=3", "seed", "dup=abc"}) {
    EXPECT_THROW(parse_generator_params(text), std::invalid_argument) << text;
  }
  const GeneratorParams impossible[] = {
      {.files = 10, .folders = 5, .depth = 2, .dup = 1.0},
      {.files = 10, .folders = 0, .depth = 2, .dup = 0.5},  // nowhere else to put a copy
      {.files = 10, .folders = 1, .depth = 2, .dup = 0.9},  // two copies of one file in the one other folder
      {.files = 10, .folders = 5, .depth = 0, .dup = 0},
  };
  for (const auto& params_case : impossible) EXPECT_THROW(generate_drive(params_case), std::invalid_argument);
}

// --- listings --------------------------------------------------------------

TEST_F(StandinServerTest, PagesFollowAbsoluteNextLinks) {
  for (const auto* top : {"$top", "%24top"}) {
    SCOPED_TRACE(top);
    const auto listing = list_all(client, std::string("/v1.0/me/drive/items/docs/children?") + top + "=2");
    EXPECT_EQ(names_of(listing.items), (std::vector<std::string>{"Sub", "a.txt", "b.txt", "c.txt", "d.txt"}));
    ASSERT_EQ(listing.next_links.size(), 2u);
    for (const auto& link : listing.next_links) {
      EXPECT_TRUE(link.starts_with(server.base_url() + "/v1.0/me/drive/items/docs/children?$top=2&$skiptoken="))
          << link;
    }
  }
}

TEST_F(StandinServerTest, RootChildrenMatchItemsRoot) {
  const auto by_alias = client.get("/v1.0/me/drive/root/children");
  const auto by_id = client.get("/v1.0/me/drive/items/root/children");
  ASSERT_EQ(by_alias.status, 200u);
  EXPECT_EQ(by_alias.body, by_id.body);
  EXPECT_EQ(by_alias.object().at("value").as_array().size(), 12u);
}

TEST(StandinServerPaging, PageSizeCapsWhatAPageHolds) {
  StandinOptions options;
  options.page_size = 2;
  StandinServer server(load_fixture(small_drive), options);
  Client client(server);
  for (const auto* target : {"/v1.0/me/drive/items/docs/children", "/v1.0/me/drive/items/docs/children?$top=5"}) {
    const auto listing = list_all(client, target);
    EXPECT_EQ(listing.items.size(), 5u) << target;
    EXPECT_EQ(listing.next_links.size(), 2u) << target;
  }
}

TEST(StandinServerPaging, GeneratedFolderOfThousandsListsEveryFileOnce) {
  StandinServer server(generate_drive({.seed = 3, .files = 2500, .folders = 0, .depth = 0, .dup = 0}));
  Client client(server);
  const auto listing = list_all(client, "/v1.0/me/drive/root/children?$top=1000");
  EXPECT_EQ(listing.next_links.size(), 2u);
  std::set<std::uint32_t> listed;
  for (const auto& item : listing.items) listed.insert(find_item(server.drive(), item.at("id").as_string()));
  EXPECT_EQ(listed.size(), 2500u);
  EXPECT_FALSE(listed.contains(no_item));
}

TEST_F(StandinServerTest, ItemsCarryGraphFields) {
  const auto docs = list_all(client, "/v1.0/me/drive/items/docs/children").items;
  const auto a = item_named(docs, "name", "a.txt");
  EXPECT_EQ(a.at("size").to_number<std::uint64_t>(), 10u);
  EXPECT_EQ(a.at("createdDateTime"), "2023-01-01T00:00:00Z");
  EXPECT_EQ(a.at("lastModifiedDateTime"), "2024-01-02T03:04:05Z");
  EXPECT_EQ(a.at("parentReference"), json::parse(R"({"driveId":"0123456789abcdef","driveType":"personal",
                                                       "id":"docs","path":"/drive/root:/Docs"})"));
  EXPECT_EQ(a.at("file"),
            json::parse(R"({"mimeType":"text/plain","hashes":{"sha1Hash":"AB12","quickXorHash":"qx=="}})"));
  EXPECT_FALSE(a.contains("folder"));
  EXPECT_EQ(item_named(docs, "name", "b.txt").at("file").at("hashes"), json::parse(R"({"sha1Hash":"AB12"})"));
  EXPECT_EQ(item_named(docs, "name", "c.txt").at("file").at("hashes"), json::parse(R"({"quickXorHash":"cc=="})"));
  EXPECT_FALSE(item_named(docs, "name", "d.txt").at("file").as_object().contains("hashes"));
  EXPECT_EQ(item_named(docs, "name", "Sub").at("folder").at("childCount"), 1);

  const auto deep = list_all(client, "/v1.0/me/drive/items/sub/children").items;
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].at("parentReference").at("path"), "/drive/root:/Docs/Sub");
}

TEST_F(StandinServerTest, OddItemsKeepTheirOddShape) {
  const auto top = list_all(client, "/v1.0/me/drive/root/children").items;
  struct Case {
    std::string_view id;
    bool name, folder, file;
  };
  const Case cases[] = {
      {"docs", true, true, false},
      {"both", true, true, true},
      {"neither", true, false, false},
      {"nameless", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto item = item_named(top, "id", c.id);
    EXPECT_EQ(item.contains("name"), c.name);
    EXPECT_EQ(item.contains("folder"), c.folder);
    EXPECT_EQ(item.contains("file"), c.file);
    EXPECT_EQ(item.contains("@microsoft.graph.downloadUrl"), c.file);
    EXPECT_EQ(item.at("parentReference").at("path"), "/drive/root:");
  }
  EXPECT_EQ(item_named(top, "name", "Quote \"\\ \n\u0001 é").at("size"), 1) << "names needing escapes survive";
}

TEST_F(StandinServerTest, DownloadUrlsServeBytesAlikeForLikeContent) {
  const auto docs = list_all(client, "/v1.0/me/drive/items/docs/children").items;
  const auto fetch = [&](std::string_view name) {
    return client.get(item_named(docs, "name", name).at("@microsoft.graph.downloadUrl").as_string(), std::nullopt);
  };
  const auto a = fetch("a.txt");
  const auto b = fetch("b.txt");
  ASSERT_EQ(a.status, 200u) << "download links need no token";
  EXPECT_EQ(a.body.size(), 10u);
  EXPECT_EQ(a.body, b.body.substr(0, 10)) << "same hash, same bytes";
  EXPECT_EQ(a.content_type, "text/plain");
  EXPECT_EQ(a.allow_origin, "*") << "the page reads download addresses cross-origin";
  EXPECT_EQ(client.get("/content/nope", std::nullopt).allow_origin, "*") << "a missing file's status reaches the page too";
}

TEST(StandinServerContent, FixtureContentIsServedAsGiven) {
  StandinServer server(load_fixture(R"({"children": [{"id": "own", "name": "own.md", "content": "# Own words\n"}]})"));
  Client client(server);
  const auto listed = client.get("/v1.0/me/drive/root/children").object().at("value").at(0);
  EXPECT_EQ(listed.at("size"), 12) << "the size follows the content";
  EXPECT_EQ(client.get("/content/own", std::nullopt).body, "# Own words\n");
}

TEST(StandinDrive, FixtureContentMustMatchAnExplicitSize) {
  EXPECT_THROW(load_fixture(R"({"children": [{"name": "a.txt", "size": 3, "content": "abcd"}]})"), std::invalid_argument);
}

TEST(StandinServerContent, RepeatedContentFillsItsSizeAndAttachmentsSaySo) {
  StandinServer server(load_fixture(R"({"children": [
    {"id": "log", "name": "big.log", "size": 3000005, "repeat": "line\n"},
    {"id": "pdf", "name": "Q\"3\\.pdf", "content": "%PDF-1.4", "attachment": true}]})"));
  Client client(server);
  const auto log = client.get("/content/log", std::nullopt);
  EXPECT_EQ(log.body.size(), 3000005u) << "no 1 MiB cap for repeated text";
  EXPECT_TRUE(log.body.starts_with("line\nline\n"));
  EXPECT_TRUE(log.body.ends_with("\nline\n"));
  EXPECT_EQ(log.disposition, "");
  const auto pdf = client.get("/content/pdf", std::nullopt);
  EXPECT_EQ(pdf.body, "%PDF-1.4");
  EXPECT_EQ(pdf.disposition, R"(attachment; filename="Q\"3\\.pdf")");
  for (const auto* bad : {R"({"children": [{"name": "a", "repeat": "x"}]})",
                          R"({"children": [{"name": "a", "size": 2, "content": "ab", "repeat": "x"}]})",
                          R"({"children": [{"name": "a", "attachment": "yes"}]})"}) {
    EXPECT_THROW(load_fixture(bad), std::invalid_argument) << bad;
  }
}

// The answer's header and the first `wanted` bytes of its body, read over a
// connection of its own that then closes, the reader leaving early. Throws
// when the answer ends sooner.
std::pair<std::string, std::string> read_start(const StandinServer& server, std::string_view target,
                                               std::size_t wanted) {
  asio::io_context io;
  tcp::socket reader(io);
  reader.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server.port()));
  asio::write(reader, asio::buffer("GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string received;
  char chunk[4096];
  for (;;) {
    const auto header_end = received.find("\r\n\r\n");
    if (header_end != std::string::npos && received.size() - header_end - 4 >= wanted)
      return {received.substr(0, header_end), received.substr(header_end + 4, wanted)};
    received.append(chunk, reader.read_some(asio::buffer(chunk)));
  }
}

bool body_ended(const StandinServer& server, std::size_t count) {
  return server.wait_until([count](const auto&, const auto& ended) {
    return ended.size() == count && ended.back().body_sent.has_value();
  });
}

// A download whose body the gate holds part way: the log tells how much of it
// went out, whether the reader left or the gate let the rest through.
TEST(StandinServerContent, ALogShowsWhereAHeldDownloadStopped) {
  StandinServer server(
      load_fixture(R"({"children": [{"id": "log", "name": "big.log", "size": 1000000, "repeat": "0123456789"}]})"));
  const auto gate = std::make_shared<Gate>();
  server.set_content_fault("log", {.gate = gate, .gate_after_bytes = 100000});
  // Everything before the hold, so that the stand-in is waiting when the reader leaves.
  EXPECT_EQ(read_start(server, "/content/log", 100000).second.size(), 100000u);
  ASSERT_TRUE(body_ended(server, 1));
  EXPECT_EQ(server.requests().back().body_size, 1000000u);
  EXPECT_EQ(server.requests().back().body_sent, 100000u);

  server.set_content_fault("log", {.gate = gate, .gate_after_bytes = 100000});
  gate->open();
  Client client(server);
  EXPECT_EQ(client.get("/content/log", std::nullopt).body.size(), 1000000u);
  ASSERT_TRUE(body_ended(server, 2));
  EXPECT_EQ(server.requests().back().body_sent, 1000000u);
}

// A file of a terabyte is made as it goes out, never held; a fault makes an
// answer run past the size that the listing gives.
TEST(StandinServerContent, HugeAndOverlongDownloadsAreMadeAsTheyGo) {
  constexpr std::uint64_t terabyte = std::uint64_t{1} << 40;
  StandinServer server(load_fixture(R"({"children": [
    {"id": "huge", "name": "huge.pdf", "size": 1099511627776, "repeat": "%PDF-"},
    {"id": "small", "name": "small.pdf", "content": "%PDF-1.7 tiny"}]})"));
  const auto [header, start] = read_start(server, "/content/huge", 200000);
  EXPECT_NE(header.find("Content-Length: 1099511627776"), std::string::npos) << header;
  EXPECT_TRUE(start.starts_with("%PDF-%PDF-"));
  EXPECT_EQ(start.substr(199995), "%PDF-");
  ASSERT_TRUE(body_ended(server, 1));
  EXPECT_EQ(server.requests().back().body_size, terabyte);
  EXPECT_LT(server.requests().back().body_sent, terabyte);

  server.set_content_fault("small", {.served_size = 30});
  Client client(server);
  EXPECT_EQ(client.get("/content/small", std::nullopt).body, "%PDF-1.7 tiny%PDF-1.7 tiny%PDF");
  ASSERT_TRUE(body_ended(server, 2));
  EXPECT_EQ(server.requests().back().body_size, 30u);
  EXPECT_EQ(server.requests().back().body_sent, 30u);
}

TEST_F(StandinServerTest, PercentEncodedIdsRoundTrip) {
  for (const auto* id : {"a/b", "a?b", "a#b", "a%b", "a b", "é+ü"}) {
    SCOPED_TRACE(id);
    const auto listing = list_all(client, "/v1.0/me/drive/items/" + encode(id) + "/children?$top=2");
    EXPECT_EQ(names_of(listing.items), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(listing.next_links.size(), 1u);
    for (const auto& item : listing.items) EXPECT_EQ(item.at("parentReference").at("id"), id);
  }
}

TEST_F(StandinServerTest, RequestErrorsAnswerInGraphShape) {
  using beast::http::verb;
  struct Case {
    std::string target;
    unsigned status;
    std::string_view code;
    verb method = verb::get;
  };
  const Case cases[] = {
      {"/v1.0/me/drive/items/nope/children", 404, "itemNotFound"},
      {"/v1.0/me/drive/items/docs/children?$top=0", 400, "invalidRequest"},
      {"/v1.0/me/drive/items/docs/children?$top=x", 400, "invalidRequest"},
      {"/v1.0/me/drive/items/docs/children?$skiptoken=-3", 400, "invalidRequest"},
      {"/v1.0/me/drive/items/a%zzb/children", 400, "invalidRequest"},
      {"/v1.0/me/drive/items/docs/nothing", 404, "notFound"},
      {"/v1.0/me/drive/root/children", 405, "methodNotAllowed", verb::post},
      {"/content/docs", 404, "itemNotFound"},
  };
  for (const auto& c : cases) {
    const auto answer = client.send(c.method, c.target, good_token);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.error_code(), c.code) << c.target;
  }
}

// --- authorization ---------------------------------------------------------

TEST(StandinServerAuth, OnlyTheConfiguredBearerTokenIsAccepted) {
  StandinOptions options;
  options.token = "t0k";
  StandinServer server(load_fixture(small_drive), options);
  Client client(server);
  const std::pair<std::optional<std::string_view>, unsigned> cases[] = {
      {"Bearer t0k", 200},
      {std::nullopt, 401},
      {"Bearer standin-token", 401},
      {"Bearer t0k2", 401},
      {"Basic t0k", 401},
      {"t0k", 401},
  };
  for (const auto& [authorization, status] : cases) {
    const auto answer = client.get("/v1.0/me/drive/root/children", authorization);
    EXPECT_EQ(answer.status, status) << authorization.value_or("(none)");
    if (status == 401) {
      EXPECT_EQ(answer.error_code(), "InvalidAuthenticationToken");
    }
  }
}

// --- faults and delays -----------------------------------------------------

TEST_F(StandinServerTest, EachFaultKindShowsOnTheWire) {
  struct Case {
    FaultKind kind;
    unsigned status;         // 0: no whole answer arrives
    std::string_view code;   // Graph error code, when the body is one
    std::string_view content_type;
  };
  const Case cases[] = {
      {FaultKind::unauthorized, 401, "InvalidAuthenticationToken", "application/json"},
      {FaultKind::forbidden, 403, "accessDenied", "application/json"},
      {FaultKind::not_found, 404, "itemNotFound", "application/json"},
      {FaultKind::server_error, 500, "generalException", "application/json"},
      {FaultKind::html_body, 200, "", "text/html"},
      {FaultKind::cut_body, 0, "", ""},
      {FaultKind::drop_connection, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    server.set_fault("docs", {.kind = c.kind});
    Client fresh(server);
    const auto answer = fresh.get("/v1.0/me/drive/items/docs/children");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.content_type, c.content_type);
    if (!c.code.empty()) {
      EXPECT_EQ(answer.error_code(), c.code);
    }
    if (c.status == 0) {
      EXPECT_TRUE(answer.error);
    }
    EXPECT_EQ(fresh.get("/v1.0/me/drive/items/sub/children").status, c.status == 0 ? 0u : 200u)
        << "other folders answer; a broken connection stays broken";
  }
  const auto records = server.requests();
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.status == 0; }), 1)
      << "only the dropped request goes unanswered in the log";
}

TEST_F(StandinServerTest, CutBodyAnnouncesMoreThanItSends) {
  server.set_fault("docs", {.kind = FaultKind::cut_body});
  asio::io_context io;
  tcp::socket raw(io);
  raw.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server.port()));
  asio::write(raw, asio::buffer(std::string_view(
                       "GET /v1.0/me/drive/items/docs/children HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Authorization: Bearer standin-token\r\n\r\n")));
  std::string received;
  boost::system::error_code error;
  char chunk[4096];
  while (!error) received.append(chunk, raw.read_some(asio::buffer(chunk), error));
  EXPECT_EQ(error, asio::error::eof);
  const auto header_end = received.find("\r\n\r\n");
  ASSERT_NE(header_end, std::string::npos);
  const std::regex length_header(R"(Content-Length: ([0-9]+))", std::regex::icase);
  std::smatch length;
  const auto headers = received.substr(0, header_end);
  ASSERT_TRUE(std::regex_search(headers, length, length_header));
  const auto body_size = received.size() - header_end - 4;
  EXPECT_GT(body_size, 0u);
  EXPECT_EQ(std::stoul(length[1]) / 2, body_size);
}

TEST_F(StandinServerTest, FaultsCanHitOnePageOrLapse) {
  server.set_fault("docs", {.kind = FaultKind::server_error, .page = 2});
  const std::string page = "/v1.0/me/drive/items/docs/children?$top=2&$skiptoken=";
  EXPECT_EQ(client.get(page + "0").status, 200u);
  EXPECT_EQ(client.get(page + "2").status, 500u);
  EXPECT_EQ(client.get(page + "2").status, 500u);
  EXPECT_EQ(client.get(page + "4").status, 200u);

  server.set_fault("docs", {.kind = FaultKind::forbidden, .times = 2});
  EXPECT_EQ(client.get(page + "0").status, 403u);
  EXPECT_EQ(client.get(page + "2").status, 403u);
  EXPECT_EQ(client.get(page + "2").status, 200u) << "lapses after its count";

  server.set_fault("docs", {.kind = FaultKind::forbidden});
  server.clear_faults();
  EXPECT_EQ(client.get(page + "0").status, 200u);
  EXPECT_THROW(server.set_fault("nope", {}), std::invalid_argument);
}

TEST_F(StandinServerTest, FaultCanPointNextLinksElsewhere) {
  server.set_fault("docs", {.next_link_base = "http://127.0.0.2:9"});
  const auto page = client.get("/v1.0/me/drive/items/docs/children?$top=2");
  EXPECT_EQ(page.object().at("@odata.nextLink"),
            "http://127.0.0.2:9/v1.0/me/drive/items/docs/children?$top=2&$skiptoken=2");
}

// Each target on a connection of its own, all at once.
std::vector<std::thread> get_in_parallel(const StandinServer& server, const std::vector<std::string>& targets) {
  std::vector<std::thread> threads;
  for (const auto& target : targets)
    threads.emplace_back([&server, target] { EXPECT_EQ(Client(server).get(target).status, 200u) << target; });
  return threads;
}

void join(std::vector<std::thread>& threads) {
  for (auto& thread : threads) thread.join();
}

TEST_F(StandinServerTest, GateHoldsAFolderWhileOthersAnswerAndDelayWaitsAtLeastItsTime) {
  const auto gate = std::make_shared<Gate>();
  server.set_fault("slow", {.gate = gate});
  auto held = get_in_parallel(server, {"/v1.0/me/drive/items/slow/children"});
  ASSERT_TRUE(server.wait_until([](const auto& arrived, const auto&) { return arrived.size() == 1; }));
  EXPECT_EQ(client.get("/v1.0/me/drive/items/docs/children").status, 200u) << "answered while slow is held";
  EXPECT_EQ(server.requests().size(), 1u);
  gate->open();
  join(held);
  auto records = server.requests();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "/v1.0/me/drive/items/docs/children") << "the later request ends first";
  EXPECT_EQ(records[1].target, "/v1.0/me/drive/items/slow/children");

  // Timers never end early, so the delay is a lower bound.
  server.set_fault("docs", {.delay = 50ms});
  EXPECT_EQ(client.get("/v1.0/me/drive/items/docs/children").status, 200u);
  records = server.requests();
  EXPECT_GE(records.back().end - records.back().start, 50ms);
}

TEST(StandinServerLatency, WaitsOnTimersSoOneThreadServesManyAtOnce) {
  StandinOptions options;
  options.threads = 1;
  StandinServer server(load_fixture(small_drive), options);
  // While eight answers are held, the one thread still reads every request.
  const auto gate = std::make_shared<Gate>();
  server.set_fault("docs", {.gate = gate});
  auto threads = get_in_parallel(server, std::vector<std::string>(8, "/v1.0/me/drive/items/docs/children"));
  ASSERT_TRUE(server.wait_until([](const auto& arrived, const auto&) { return arrived.size() == 8; }));
  EXPECT_TRUE(server.requests().empty());
  gate->open();
  join(threads);
  EXPECT_EQ(max_in_flight(server.requests()), 8u);

  server.clear_faults();
  server.clear_log();
  server.set_latency(200ms);
  Client client(server);
  EXPECT_EQ(client.get("/v1.0/me/drive/items/docs/children").status, 200u);
  const auto records = server.requests();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_GE(records[0].end - records[0].start, 200ms);
}

TEST_F(StandinServerTest, ThrottlingAnswersEveryNthNewGraphRequestOnceAndChangesNothing) {
  server.set_throttle({.every = 2, .status = 503, .retry_after = "7"});
  EXPECT_EQ(client.get("/v1.0/me").status, 200u);
  const auto throttled = client.get("/v1.0/me/drive");
  EXPECT_EQ(std::tie(throttled.status, throttled.retry_after), std::make_tuple(503u, std::string("7")));
  EXPECT_EQ(throttled.error_code(), "serviceNotAvailable");
  EXPECT_EQ(client.get("/v1.0/me/drive").status, 200u) << "the same request sent again passes";
  EXPECT_EQ(client.send(beast::http::verb::delete_, "/v1.0/me/drive/items/sub", good_token).status, 204u);
  EXPECT_EQ(client.send(beast::http::verb::delete_, "/v1.0/me/drive/items/docs", good_token).status, 503u);
  EXPECT_EQ(client.get("/v1.0/me/drive/items/docs/children").status, 200u) << "the throttled DELETE removed nothing";

  server.set_throttle({});
  server.set_fault("docs", {.kind = FaultKind::throttled, .times = 1, .retry_after = "Wed, 21 Oct 2015 07:28:00 GMT"});
  const auto page = client.get("/v1.0/me/drive/items/docs/children");
  EXPECT_EQ(std::tie(page.status, page.retry_after), std::make_tuple(429u, std::string("Wed, 21 Oct 2015 07:28:00 GMT")));
  EXPECT_EQ(page.error_code(), "activityLimitReached");
  EXPECT_EQ(client.get("/v1.0/me/drive/items/docs/children").status, 200u);
}

// --- request log -----------------------------------------------------------

TEST_F(StandinServerTest, LogRecordsRequestsAsReceivedInOrder) {
  client.get("/v1.0/me/drive/items/docs/children?%24top=2");
  client.get("/v1.0/me/drive/root/children", std::nullopt);
  client.get("/v1.0/me/drive/items/a%2Fb/children");
  const auto records = server.requests();
  ASSERT_EQ(records.size(), 3u);
  const std::tuple<std::string, std::string, unsigned> expected[] = {
      {"/v1.0/me/drive/items/docs/children?%24top=2", std::string(good_token), 200},
      {"/v1.0/me/drive/root/children", "", 401},
      {"/v1.0/me/drive/items/a%2Fb/children", std::string(good_token), 200},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].method, "GET");
    EXPECT_EQ(std::tie(records[i].target, records[i].authorization, records[i].status), expected[i]);
    EXPECT_LE(records[i].start, records[i].end);
    if (i > 0) {
      EXPECT_GE(records[i].start, records[i - 1].end) << "one connection: each after the last";
    }
  }
  EXPECT_EQ(max_in_flight(records), 1u);
  const auto line = json::parse(to_json_line(records[1], server.started_at())).as_object();
  EXPECT_EQ(line.at("target"), "/v1.0/me/drive/root/children");
  EXPECT_EQ(line.at("authorization"), false);
  EXPECT_LE(line.at("startUs").to_number<std::int64_t>(), line.at("endUs").to_number<std::int64_t>());

  server.clear_log();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(StandinServerTest, StopEndsIdleKeepAliveConnections) {
  ASSERT_EQ(client.get("/v1.0/me/drive/root/children").status, 200u);
  server.stop();
  EXPECT_TRUE(client.get("/v1.0/me/drive/root/children").error);
}

}  // namespace
