// get_region against the in-process geolocation stand-in, over loopback HTTP.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using sandbox::Delivery;
using sandbox::RegionAnswer;
using testing::answer_text;
using testing::run_command;
using testing::settings_for;

class Region : public ::testing::Test {
 protected:
  std::string region_after(RegionAnswer answer) {
    server_.set_region_answer(std::move(answer));
    return answer_text(run_command(settings_for(server_), "get_region", "{}"));
  }

  sandbox::StandinServer server_ = testing::start_standin(R"({"children":[]})");
};

TEST_F(Region, SendsOnePlainGetAndAnswersTheCountryName) {
  EXPECT_EQ(region_after({}), R"("Sweden")");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /json/");
  EXPECT_EQ(requests[0].authorization, "");
}

TEST_F(Region, AnyOtherShapeOfOneJsonValueIsGlobal) {
  struct Case {
    unsigned status;
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {200, R"({"country_name":""})", R"("")"},
      {200, " \r\n\t{\"country_name\":\"\xC3\x85land Islands\"}\n ", "\"\xC3\x85land Islands\""},
      // The status is never looked at.
      {429, R"({"error":true,"reason":"RateLimited","country_name":"Norway"})", R"("Norway")"},
      {500, R"({"country_name":"Finland"})", R"("Finland")"},
      {200, R"({"country_name":null})", R"("Global")"},
      {200, R"({"country_name":46})", R"("Global")"},
      {200, R"({"country_name":true})", R"("Global")"},
      {200, R"({"country_name":["Sweden"]})", R"("Global")"},
      {200, R"({"country_name":{"en":"Sweden"}})", R"("Global")"},
      {200, R"({"country":"SE"})", R"("Global")"},
      {200, "[]", R"("Global")"},
      {200, "null", R"("Global")"},
      {200, R"("Sweden")", R"("Global")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(region_after({.status = c.status, .body = c.body}), c.answer);
  }
}

TEST_F(Region, FailuresAnswerTheClientsTextAlone) {
  const std::string undecodable = "error: " + std::string(body_decode_error_text);
  struct Case {
    RegionAnswer answer;
    std::string text;  // exact, or the prefix of the client's text when `prefix_only`
    bool prefix_only;
  };
  const Case cases[] = {
      {{.content_type = "text/html", .body = "<!DOCTYPE html><html><body>Rate limited</body></html>"}, undecodable,
       false},
      {{.body = R"({"country_name":"Sweden"} trailing)"}, undecodable, false},
      {{.body = ""}, undecodable, false},
      {{.body = "{\"country_name\":\"\xFF\"}"}, undecodable, false},
      {{.delivery = Delivery::no_answer}, "error: " + std::string(curl_easy_strerror(CURLE_GOT_NOTHING)), true},
      {{.delivery = Delivery::cut_short}, "error: " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = region_after(c.answer);
    if (c.prefix_only) EXPECT_TRUE(text.starts_with(c.text)) << text;
    else EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace pairsweep
