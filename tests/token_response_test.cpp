/*
 * Tests read_token_response and write_token_response. Reading keeps access_token, refresh_token,
 * expires_in and token_type, matched case-sensitively, and skips any other member whatever its
 * type. Writing emits those four in a fixed order, with null for any absent one. A failed read
 * yields an error string naming the cause and the line and column where reading stopped.
 */
#include <gtest/gtest.h>

#include <limits>

#include <boost/json/serialize.hpp>

#include "services/token_response.hpp"

namespace pairsweep {
namespace {

// The body has surrounding whitespace, a nested array under a skipped key, a null member and a
// numeric "Access_Token", and it is read without error.
TEST(TokenResponse, KeepsTheFourMembersAndSkipsTheRest) {
  const auto read = read_token_response(
      "\n {\"token_type\":\"Bearer\",\"scope\":\"User.Read\",\"expires_in\":3600,\"ext_expires_in\":[1,{\"a\":2.5}],"
      "\"access_token\":\"EwB4\",\"refresh_token\":\"M.R3\",\"id_token\":null,\"Access_Token\":7} \r\n");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, (TokenResponse{"EwB4", "M.R3", 3600, "Bearer"}));
  EXPECT_EQ(boost::json::serialize(write_token_response(*read)),
            R"({"access_token":"EwB4","refresh_token":"M.R3","expires_in":3600,"token_type":"Bearer"})");
}

// A missing member and an explicit null both read as absent, so both bodies write the same text.
TEST(TokenResponse, MissingOrNullOptionalsAreWrittenAsNull) {
  for (const char* body : {R"({"access_token":"a"})",
                           R"({"refresh_token":null,"access_token":"a","expires_in":null,"token_type":null})"}) {
    const auto read = read_token_response(body);
    ASSERT_TRUE(read.ok()) << body << ": " << read.error();
    EXPECT_EQ(boost::json::serialize(write_token_response(*read)),
              R"({"access_token":"a","refresh_token":null,"expires_in":null,"token_type":null})");
  }
}

// 18446744073709551615 is the uint64 maximum. It must be read exactly and written back as an
// integer.
TEST(TokenResponse, ExpiresInTakesTheWholeUnsignedRange) {
  EXPECT_EQ(read_token_response(R"({"access_token":"a","expires_in":0})")->expires_in, 0u);
  const auto largest = read_token_response(R"({"access_token":"a","expires_in":18446744073709551615})");
  ASSERT_TRUE(largest.ok()) << largest.error();
  EXPECT_EQ(largest->expires_in, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(boost::json::serialize(write_token_response(*largest)),
            R"({"access_token":"a","refresh_token":null,"expires_in":18446744073709551615,"token_type":null})");
}

// The column is the last character read. For "{}" it is 2, the closing brace, and for the
// duplicate it is 34, the end of the second key. A number one past the uint64 maximum is reported
// as floating point, and an empty body gives column 0.
TEST(TokenResponse, FailuresNameTheCauseAndWhereReadingStopped) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `access_token` at line 1 column 2"},
      {"{\n  \"expires_in\": 1\n}", "missing field `access_token` at line 3 column 1"},
      {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token` at line 1 column 34"},
      {R"({"expires_in":1,"access_token":"a","expires_in":2})", "duplicate field `expires_in` at line 1 column 47"},
      {R"("standin")", "invalid type: string \"standin\", expected struct TokenResponse at line 1 column 9"},
      {"5", "invalid type: integer `5`, expected struct TokenResponse at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected struct TokenResponse at line 1 column 1"},
      {"null", "invalid type: null, expected struct TokenResponse at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct TokenResponse at line 1 column 1"},
      {R"({"access_token":"a","expires_in":"3600"})",
       "invalid type: string \"3600\", expected u64 at line 1 column 39"},
      {R"({"access_token":"a","expires_in":3600.5})",
       "invalid type: floating point `3600.5`, expected u64 at line 1 column 39"},
      {R"({"access_token":"a","expires_in":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"({"access_token":"a","expires_in":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 53"},
      {R"({"access_token":null})", "invalid type: null, expected a string at line 1 column 17"},
      {R"({"access_token":"a","token_type":1})", "invalid type: integer `1`, expected a string at line 1 column 34"},
      {R"({"access_token":"a"} x)", "trailing characters at line 1 column 22"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [body, expected] : cases) {
    const auto read = read_token_response(body);
    // error() is read only once the failure has been asserted.
    ASSERT_FALSE(read.ok()) << body;
    EXPECT_EQ(read.error(), expected) << body;
  }
}

}  // namespace
}  // namespace pairsweep
