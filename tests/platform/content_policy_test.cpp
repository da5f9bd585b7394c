#include <gtest/gtest.h>

#include "platform/content_policy.hpp"

namespace pairsweep::platform {
namespace {

TEST(ContentPolicy, ServedWithWhereItsViolationsAreReported) {
  EXPECT_EQ(served_content_policy("default-src 'none'"),
            "default-src 'none'; report-uri app://localhost/policy-report");
}

TEST(ContentPolicy, AReportBecomesOneLineWithoutQueries) {
  const std::string report = R"({"csp-report":{"document-uri":"app://localhost/index.html",
      "violated-directive":"img-src","effective-directive":"img-src",
      "blocked-uri":"https://tenant.example/download?tempauth=secret","status-code":0}})";
  EXPECT_EQ(violation_line(report),
            "the content policy refused https://tenant.example/download (img-src) on app://localhost/index.html");
  // Older engines name only the violated directive; keywords stand for inline script and eval.
  EXPECT_EQ(violation_line(R"({"csp-report":{"document-uri":"app://localhost/pdf.html?file=x",
      "violated-directive":"script-src","blocked-uri":"eval"}})"),
            "the content policy refused eval (script-src) on app://localhost/pdf.html");
  for (const char* not_a_report : {"", "not json", "[]", R"({"csp-report":"x"})", R"({"csp-report":{}})",
                                   R"({"csp-report":{"blocked-uri":"inline"}})"})
    EXPECT_EQ(violation_line(not_a_report), std::nullopt) << not_a_report;
}

}  // namespace
}  // namespace pairsweep::platform
