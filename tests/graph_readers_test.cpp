#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.hpp"
#include "graph_record_views.hpp"
#include "services/graph_records.hpp"

namespace pairsweep {
namespace {

// An unnamed member holding `depth` nested arrays; with the body's own object
// that is depth + 1 levels.
std::string nested_arrays(std::size_t depth) {
  return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

template <class R>
struct ReadCase {
  std::string body;
  R expected;
};

template <class R, class Reader>
void expect_reads(const std::vector<ReadCase<R>>& cases, Reader read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto result = read(c.body);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_TRUE(*result == c.expected);
  }
}

TEST(GraphReaders, UserBodiesRead) {
  expect_reads<GraphUser>(
      {
          {"{}", {}},
          // An error answer of the service names no member of the record.
          {R"({"error":{"code":"accessDenied","message":"no"}})", {}},
          {" \t\r\n{\"mail\":null} \n", {}},
          {R"({"userPrincipalName":"u@x.com","mail":"m@x.com","displayName":"A \"B\" \u00e9"})",
           {.display_name = "A \"B\" \xc3\xa9", .mail = "m@x.com", .user_principal_name = "u@x.com"}},
          // Keys compare after unescaping, and letter case counts.
          {R"({"\u006dail":"a","Mail":5,"DISPLAYNAME":[1]})", {.mail = "a"}},
          // Unnamed members may repeat and hold anything valid, at any depth.
          {R"({"x":1,"x":{"a":[1,{"b":[null,true,-2.5e3]}]},"x":"s","displayName":"d"})",
           {.display_name = "d"}},
          {nested_arrays(63), {}},
      },
      read_graph_user);
}

TEST(GraphReaders, DriveBodiesRead) {
  expect_reads<GraphDrive>(
      {
          {R"({"driveType":"personal","quota":{"total":1024,"used":0,"remaining":18446744073709551615,"state":"normal"}})",
           {.drive_type = "personal",
            .quota = GraphQuota{.total = 1024, .used = 0, .remaining = UINT64_MAX}}},
          {R"({"quota":{}})", {.quota = GraphQuota{}}},
          {R"({"quota":null,"driveType":"business"})", {.drive_type = "business"}},
      },
      read_graph_drive);
}

TEST(GraphReaders, ListingPagesRead) {
  const GraphHashes hashes{.sha1_hash = "A1", .quick_xor_hash = "q+/="};
  expect_reads<GraphDriveItemCollection>(
      {
          {"{}", {}},
          {R"({"value":null})", {}},
          {R"({"value":[]})", {.value = std::vector<GraphDriveItem>{}}},
          {R"({"@odata.nextLink":"https://graph.microsoft.com/v1.0/me/drive/items/X/children?$top=999&$skiptoken=a%3D","value":[]})",
           {.value = std::vector<GraphDriveItem>{},
            .next_link = "https://graph.microsoft.com/v1.0/me/drive/items/X/children?$top=999&$skiptoken=a%3D"}},
          // Every field of an item, members in an order of their own; items
          // keep the order of the answer.
          {R"({"value":[
                {"hashes":{"sha1Hash":"A1","quickXorHash":"q+/="},
                 "@microsoft.graph.downloadUrl":"https://dl/x?a=1",
                 "lastModifiedDateTime":"yesterday-ish",
                 "parentReference":{"path":"/drive/root:/Docs","driveId":"d"},
                 "file":{"mimeType":"text/plain","hashes":{"sha1Hash":"A1","quickXorHash":"q+/="}},
                 "size":0,"name":"R\u00e9sum\u00e9.txt","id":"1"},
                {"id":"2","size":18446744073709551615,"folder":{"childCount":4294967295}},
                {"id":"3","folder":{},"file":null,"hashes":null}
              ]})",
           {.value = std::vector<GraphDriveItem>{
                {.id = "1",
                 .name = "R\xc3\xa9sum\xc3\xa9.txt",
                 .size = 0,
                 .file = GraphFile{.mime_type = "text/plain", .hashes = hashes},
                 .parent_reference = GraphParentReference{.path = "/drive/root:/Docs"},
                 .last_modified_date_time = "yesterday-ish",
                 .download_url = "https://dl/x?a=1",
                 .hashes = hashes},
                {.id = "2", .size = UINT64_MAX, .folder = GraphFolder{.child_count = UINT32_MAX}},
                {.id = "3", .folder = GraphFolder{}},
            }}},
      },
      read_graph_drive_item_collection);
}

// The walk reads pages into views of the body; it must read exactly what the
// owning reader reads and refuse exactly what it refuses.
TEST(GraphReaders, ListingViewsReadAsTheOwnedRecords) {
  const std::string long_escaped = std::string(5000, 'a') + "\\n\\u00e9" + std::string(5000, 'b');
  const std::string bodies[] = {
      R"({"value":[{"id":"1","name":"a.txt","size":3,"file":{"mimeType":"text/plain","hashes":{"sha1Hash":"S"}},
                    "parentReference":{"path":"/drive/root:"},"lastModifiedDateTime":"t",
                    "@microsoft.graph.downloadUrl":"https://dl/1","hashes":{"quickXorHash":"Q"}},
                   {"id":"2","folder":{"childCount":1}}],"@odata.nextLink":"https://g/next"})",
      // Escapes in every text, keys included; unescaped texts are views into the body.
      R"({"v\u0061lue":[{"id":"\"1\"","name":"R\u00e9sum\u00e9\ud83d\ude00.txt","file":{"mimeType":"a\/b",
                    "hashes":{"sha1Hash":"\\S","quickXorHash":"\tQ"}},"parentReference":{"path":"\/drive"},
                    "lastModifiedDateTime":"\u0074","@microsoft.graph.downloadUrl":"h\u0074tp","hashes":{}}],
         "@odata.nextLink":"\u0068ttps://g/next"})",
      // Longer than the parser's own buffer: the text comes in parts.
      R"({"value":[{"name":")" + long_escaped + R"(","file":{}}]})",
      R"({"value":[{"name":")" + std::string(10000, 'x') + R"(","file":{}}]})",
      "{}",
      R"({"value":null,"@odata.nextLink":null})",
      R"({"error":{"code":"itemNotFound","message":"x"}})",
      R"({"value":[{"id":"1"},null]})",
      R"({"value":[{"name":7}]})",
      R"({"value":[{"id":"1","id":"2"}]})",
      R"({"value":[{"size":-1}]})",
      R"({"value":[{"folder":{"childCount":4294967296}}]})",
      "{\"value\":[{\"name\":\"\xff\"}]}",
      R"({"value":[]} x)",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 200));
    std::deque<std::string> escaped;
    const auto views = read_graph_drive_item_collection_view(body, escaped);
    const auto owned = read_graph_drive_item_collection(body);
    ASSERT_EQ(views.ok(), owned.ok());
    if (owned.ok()) {
      EXPECT_TRUE(testing::owned(*views) == *owned);
    } else {
      EXPECT_EQ(views.error().description, owned.error().description);
    }
  }
}

enum class Reader { user, drive, page };

std::optional<std::string> failure_of(Reader reader, std::string_view body) {
  auto failure = [](auto result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error().description;
  };
  switch (reader) {
    case Reader::user: return failure(read_graph_user(body));
    case Reader::drive: return failure(read_graph_drive(body));
    case Reader::page: return failure(read_graph_drive_item_collection(body));
  }
  return std::nullopt;
}

TEST(GraphReaders, BadBodiesFailWithDescription) {
  struct Case {
    Reader reader;
    std::string body;
    std::string description;  // a part of the failure's description
  };
  const Case cases[] = {
      // Not one JSON object.
      {Reader::user, "", "EOF while parsing a value at line 1 column 0"},
      {Reader::user, " \n ", "EOF while parsing a value at line 2 column 1"},
      {Reader::user, "<html>", "at line 1 column 1"},
      {Reader::user, R"({"mail":"a")", "EOF while parsing a value at line 1 column 11"},
      {Reader::user, "{} x", "trailing characters at line 1 column 4"},
      {Reader::user, "{}\n{}", "trailing characters at line 2 column 1"},
      {Reader::user, "null", "invalid type: null, expected struct GraphUser at line 1 column 1"},
      {Reader::user, R"("abc")", R"(invalid type: string "abc", expected struct GraphUser at line 1 column 5)"},
      {Reader::drive, "true", "invalid type: boolean `true`, expected struct GraphDrive"},
      {Reader::drive, "42", "invalid type: integer `42`, expected struct GraphDrive"},
      {Reader::page, "[]", "invalid type: sequence, expected struct GraphDriveItemCollection"},
      // Long values are not echoed whole.
      {Reader::user, "\"" + std::string(100, 'a') + "\"", "\"" + std::string(40, 'a') + "\"..., expected"},
      // Wrong types, at any depth.
      {Reader::user, R"({"mail":7})", "invalid type: integer `7`, expected a string"},
      {Reader::drive, R"({"quota":"big"})", R"(invalid type: string "big", expected struct GraphQuota)"},
      {Reader::drive, R"({"quota":{"used":"5"}})", R"(invalid type: string "5", expected u64)"},
      {Reader::page, R"({"value":{}})", "invalid type: map, expected a sequence"},
      {Reader::page, R"({"@odata.nextLink":["a"]})", "invalid type: sequence, expected a string"},
      {Reader::page, R"({"value":[{"id":"1"},null]})", "invalid type: null, expected struct GraphDriveItem at line 1 column 22"},
      {Reader::page, R"({"value":["abc"]})", R"(invalid type: string "abc", expected struct GraphDriveItem)"},
      {Reader::page, R"({"value":[{"folder":true}]})", "expected struct GraphFolder"},
      {Reader::page, R"({"value":[{"file":{"hashes":[]}}]})", "invalid type: sequence, expected struct GraphHashes"},
      {Reader::page, R"({"value":[{"parentReference":{"path":1}}]})", "expected a string"},
      {Reader::page, R"({"value":[{"lastModifiedDateTime":20240101}]})", "invalid type: integer `20240101`, expected a string"},
      // Counts.
      {Reader::page, R"({"value":[{"size":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {Reader::page, R"({"value":[{"size":-0}]})", "invalid value: integer `-0`, expected u64"},
      {Reader::page, R"({"value":[{"size":1.0}]})", "invalid type: floating point `1.0`, expected u64"},
      {Reader::page, R"({"value":[{"size":1e3}]})", "invalid type: floating point `1e3`, expected u64"},
      {Reader::page, R"({"value":[{"size":"10"}]})", R"(invalid type: string "10", expected u64)"},
      {Reader::page, R"({"value":[{"size":18446744073709551616}]})", "expected u64"},
      {Reader::page, R"({"value":[{"folder":{"childCount":4294967296}}]})", "invalid value: integer `4294967296`, expected u32"},
      // Repeated record keys, also after a null; the position is the repeat's.
      {Reader::user, R"({"mail":null,"mail":"a"})", "duplicate field `mail` at line 1 column 19"},
      {Reader::drive, R"({"quota":{"used":1,"total":2,"used":1}})", "duplicate field `used`"},
      {Reader::page, "{\"value\":[],\n \"value\":[]}", "duplicate field `value` at line 2 column 8"},
      // Text and nesting the JSON reader refuses, named members or not.
      {Reader::user, "{\"mail\":\"\xff\"}", "at line 1 column 10"},
      {Reader::user, "{\"x\":\"\xc0\xaf\"}", "at line"},
      {Reader::user, "{\"x\":[\"\xed\xa0\x80\"]}", "at line"},
      {Reader::user, R"({"mail":"\x"})", "at line"},
      {Reader::user, R"({"mail":"\ud800"})", "at line"},
      {Reader::user, R"({"x":[1,]})", "at line 1 column 9"},
      {Reader::user, R"({"x":{"a" 1}})", "at line"},
      {Reader::user, nested_arrays(64), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto failure = failure_of(c.reader, c.body);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(c.description), std::string::npos) << *failure;
  }
}

// Required members are unused by Graph's records but belong to the same reader.
struct Credential {
  std::optional<std::string> token;
  std::optional<std::uint64_t> lifetime;
};

constexpr strict_json::FieldSchema credential_fields[] = {
    strict_json::field<&Credential::token>("token", strict_json::Presence::required),
    strict_json::field<&Credential::lifetime>("lifetime"),
};
constexpr auto credential_schema =
    strict_json::record_schema<Credential>("Credential", credential_fields);

TEST(StrictJson, RequiredMemberMustHoldItsValue) {
  const auto read = strict_json::read(R"({"lifetime":null,"token":"t"})", credential_schema);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->token, "t");
  EXPECT_FALSE(read->lifetime.has_value());

  const std::pair<std::string, std::string> failures[] = {
      {"{}", "missing field `token` at line 1 column 2"},
      {R"({"lifetime":5})", "missing field `token` at line 1 column 14"},
      {R"({"token":null})", "invalid type: null, expected a string"},
      {R"({"token":{}})", "invalid type: map, expected a string"},
  };
  for (const auto& [body, description] : failures) {
    SCOPED_TRACE(body);
    const auto failed = strict_json::read(body, credential_schema);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find(description), std::string::npos) << failed.error();
  }
}

}  // namespace
}  // namespace pairsweep
