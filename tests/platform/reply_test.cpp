#include <string>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "platform/reply.hpp"

namespace pairsweep::platform {
namespace {

namespace json = boost::json;

TEST(Reply, AnswersExactlyOnce) {
  std::vector<std::pair<bool, std::string>> sent;
  auto record = [&sent](bool ok, std::string text) { sent.emplace_back(ok, std::move(text)); };

  {
    Reply reply(record);
    reply.ok(json::parse(R"({"a":1})"));
    reply.err("later");
    reply.ok(2);
  }
  {
    Reply reply(record);
    reply.err("failed");
  }
  { Reply unanswered(record); }
  {
    Reply original(record);
    Reply moved = std::move(original);
    Reply target(record);
    target = std::move(moved);  // the target's own call is settled first
    target.ok(nullptr);
  }
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, R"({"a":1})"},
      {false, "failed"},
      {false, std::string(unanswered_message)},
      {false, std::string(unanswered_message)},
      {true, "null"},
  };
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace pairsweep::platform
