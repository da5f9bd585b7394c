#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "platform/page_protocol.hpp"

namespace pairsweep::platform {
namespace {

namespace json = boost::json;

TEST(PageRequest, ReadsEachKindOfCall) {
  auto invoke = read_page_request(R"({"id":4,"kind":"invoke","name":"quick_scan","args":{"folderIds":["a"]}})");
  ASSERT_TRUE(invoke && invoke->call);
  EXPECT_EQ(invoke->id, 4);
  const auto& call = std::get<InvokeRequest>(*invoke->call);
  EXPECT_EQ(call.command, "quick_scan");
  EXPECT_EQ(call.args, json::parse(R"({"folderIds":["a"]})").as_object());

  auto bare = read_page_request(R"({"id":5,"kind":"invoke","name":"get_app_info"})");
  ASSERT_TRUE(bare && bare->call);
  EXPECT_TRUE(std::get<InvokeRequest>(*bare->call).args.empty());

  auto emit = read_page_request(R"({"id":6,"kind":"emit","event":"e","payload":[1]})");
  ASSERT_TRUE(emit && emit->call);
  EXPECT_EQ(std::get<EmitRequest>(*emit->call).payload, json::parse("[1]"));

  auto window = read_page_request(R"({"id":7,"kind":"window","operation":"startDragging"})");
  ASSERT_TRUE(window && window->call);
  EXPECT_EQ(std::get<WindowRequest>(*window->call).operation, "startDragging");

  auto open = read_page_request(R"({"id":8,"kind":"openUrl","url":"https://example.com"})");
  ASSERT_TRUE(open && open->call);
  EXPECT_EQ(std::get<OpenUrlRequest>(*open->call).url, "https://example.com");
}

TEST(PageRequest, RefusesMalformedCallsButKeepsTheirId) {
  const char* refused[] = {
      R"({"id":1,"kind":"invoke","name":"x","args":[1]})",
      R"({"id":1,"kind":"invoke","name":""})",
      R"({"id":1,"kind":"invoke"})",
      R"({"id":1,"kind":"emit","event":7})",
      R"({"id":1,"kind":"window","operation":"close"})",
      R"({"id":1,"kind":"openUrl"})",
      R"({"id":1,"kind":"runProgram"})",
      R"({"id":1})",
  };
  for (const char* text : refused) {
    auto request = read_page_request(text);
    ASSERT_TRUE(request) << text;
    EXPECT_EQ(request->id, 1) << text;
    EXPECT_FALSE(request->call) << text;
  }
  for (const char* text : {"", "[1]", "not json", R"({"kind":"invoke","name":"x"})", R"({"id":"1"})", R"({"id":1.5})"})
    EXPECT_FALSE(read_page_request(text)) << text;
}

}  // namespace
}  // namespace pairsweep::platform
