// Graph answers 429 or 503 with Retry-After when a client sends too much:
// every Graph request waits and is sent again, a bounded number of times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "net/throttle_retry.hpp"
#include "scan_harness.hpp"

namespace pairsweep {
namespace {

using namespace std::chrono_literals;
using sandbox::Fault;
using sandbox::FaultKind;
using testing::answer_text;
using testing::Mode;
using testing::run_command;
using testing::ScanRunner;
using testing::settings_for;

// Each row pairs a Retry-After value with the wait parse_retry_after must derive against the fixed
// now. Plain digits are seconds, and spaces around them are allowed. A number too large for
// seconds saturates at seconds::max(). Each of the three date layouts is measured from now:
// 07:28:30 against 07:28:00 gives 30s. A date before now gives zero, not a negative wait. Empty,
// non-numeric, negative and fractional values give nullopt.
TEST(RetryAfter, ReadsDeltaSecondsAndHttpDates) {
  // Wed, 21 Oct 2015 07:28:00 GMT
  const auto now = std::chrono::system_clock::from_time_t(1445412480);
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> wait;
  };
  const Case cases[] = {
      {"0", 0s},
      {"1", 1s},
      {" 120 ", 120s},
      {"99999999999999999999999", std::chrono::seconds::max()},
      {"Wed, 21 Oct 2015 07:28:30 GMT", 30s},
      {"Wednesday, 21-Oct-15 07:29:00 GMT", 60s},
      {"Wed Oct 21 07:28:10 2015", 10s},
      {"Tue, 20 Oct 2015 07:28:00 GMT", 0s},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the header value into any failure message, so the failing row can be told apart.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_retry_after(c.value, now), c.wait);
  }
}

// The scan's file count and its groups as sorted ids, whatever order the groups came in.
std::pair<std::uint32_t, std::vector<std::vector<std::string>>> outcome_of(const Result<ScanResult>& result) {
  // EXPECT is used here because ASSERT cannot return from a non-void function. On failure the
  // empty pair has a file count of 0, so it cannot match a baseline that was asserted to be above
  // zero.
  EXPECT_TRUE(result.ok()) << result.error().message;
  if (!result) return {};
  std::vector<std::vector<std::string>> groups;
  for (const auto& group : result->duplicate_groups) {
    std::vector<std::string> ids;
    for (const auto& file : group.files) ids.emplace_back(file.id());
    // Sorting the ids in each group, then the groups themselves, makes the comparison independent
    // of the order pages arrived in, which retries may change.
    std::sort(ids.begin(), ids.end());
    groups.push_back(std::move(ids));
  }
  std::sort(groups.begin(), groups.end());
  return {result->total_files_scanned, std::move(groups)};
}

// Counts the logged requests that the standin server answered with status, so a test can show that
// throttling really happened.
std::size_t answered_with(const sandbox::StandinServer& server, unsigned status) {
  const auto records = server.requests();
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [status](const auto& r) { return r.status == status; }));
}

// For each mode, an unthrottled scan gives the expected outcome. Then each status is throttled
// with every = 3 and a Retry-After of "0", so retries do not wait, and the scan must still match.
TEST(Throttling, ThrottledScansFindExactlyTheFilesOfUnthrottledOnes) {
  sandbox::StandinOptions options;
  options.page_size = 40;  // several pages per folder, so later pages are throttled too
  sandbox::StandinServer server(
      sandbox::generate_drive(sandbox::parse_generator_params("seed=11,files=600,folders=40,depth=3,dup=0.3")),
      options);
  for (const Mode mode : {Mode::quick, Mode::deep}) {
    // The previous mode's loop left a throttle set, so it is cleared before the baseline scan.
    server.set_throttle({});
    ScanRunner plain{server};
    const auto expected = outcome_of(plain.scan(mode, {"root"}));
    ASSERT_GT(expected.first, 0u);
    for (const unsigned status : {429u, 503u}) {
      SCOPED_TRACE(std::to_string(status) + (mode == Mode::quick ? " quick" : " deep"));
      // Clearing the log means answered_with counts only this scan's requests, not the baseline's
      // or the previous status's.
      server.clear_log();
      server.set_throttle({.every = 3, .status = status, .retry_after = "0"});
      ScanRunner throttled{server};
      EXPECT_EQ(outcome_of(throttled.scan(mode, {"root"})), expected);
      EXPECT_GT(answered_with(server, status), 10u);
    }
  }
}

// Each step gives a command, how to fault its endpoint, the answer prefix once the fault lapses,
// and the text when it never does. delete_files reports no error: it answers [] instead of ["a"].
TEST(Throttling, EveryGraphStepRetriesThenFailsWithItsOwnError) {
  struct Step {
    const char* command;
    const char* arguments;
    std::function<void(sandbox::StandinServer&, Fault)> throttle;
    const char* answer_after_retries;  // the answer once the fault lapses
    const char* still_throttled;       // how the answer starts when it never does
  };
  const Step steps[] = {
      {"get_drive_info", R"({"token":"standin-token"})",
       [](auto& server, Fault fault) { server.set_account_fault(sandbox::AccountEndpoint::user, fault); },
       R"({"user":{"display_name":"Ada Lindqvist")", "error: User request failed: "},
      {"get_drive_info", R"({"token":"standin-token"})",
       [](auto& server, Fault fault) { server.set_account_fault(sandbox::AccountEndpoint::drive, fault); },
       R"({"user":{"display_name":"Ada Lindqvist")", "error: Drive request failed: "},
      {"list_folders", R"({"token":"standin-token"})", [](auto& server, Fault fault) { server.set_fault("root", fault); },
       R"([{"id":"a")", "error: Folder request failed: "},
      {"quick_scan", R"({"token":"standin-token","folderIds":["root"]})",
       [](auto& server, Fault fault) { server.set_fault("root", fault); }, R"({"total_files_scanned":1,)",
       "error: List files failed: "},
      {"delete_files", R"({"token":"standin-token","fileIds":["a"]})",
       [](auto& server, Fault fault) { server.set_removal_fault("a", fault); }, R"(["a"])", "[]"},
  };
  for (const FaultKind kind : {FaultKind::throttled, FaultKind::unavailable}) {
    const std::string status = kind == FaultKind::throttled ? "429 Too Many Requests" : "503 Service Unavailable";
    for (const Step& step : steps) {
      SCOPED_TRACE(status + " " + step.command + " " + step.still_throttled);
      auto server = testing::start_standin(R"({"children":[{"id":"a","name":"a.txt","size":1}]})");
      // With times = 4, the fourth retry succeeds, so exactly four faulted answers are logged.
      step.throttle(server, {.kind = kind, .times = 4, .retry_after = "0"});
      EXPECT_TRUE(answer_text(run_command(settings_for(server), step.command, step.arguments))
                      .starts_with(step.answer_after_retries));
      EXPECT_EQ(answered_with(server, kind == FaultKind::throttled ? 429 : 503), 4u);

      auto again = testing::start_standin(R"({"children":[{"id":"a","name":"a.txt","size":1}]})");
      // With no times the fault persists, so the command gives up after the first request and four
      // retries.
      step.throttle(again, {.kind = kind, .retry_after = "0"});
      const std::string answer = answer_text(run_command(settings_for(again), step.command, step.arguments));
      // For delete_files, still_throttled is the whole answer, not a prefix that the status and
      // message follow.
      if (std::string_view(step.still_throttled) == "[]") {
        EXPECT_EQ(answer, "[]");
      } else {
        EXPECT_EQ(answer, step.still_throttled + status + ": still throttled after 4 retries");
      }
      EXPECT_EQ(answered_with(again, kind == FaultKind::throttled ? 429 : 503), 5u) << "one request, four retries";
    }
  }
}

// list_folders makes two requests: the throttled one and its retry. get_drive_info makes three:
// the faulted user read, its retry and the drive read. That totals five, so records[2] and
// records[3] are the user read's failed attempt and its retry.
TEST(Throttling, RetryAfterAbsentWaitsTheDefaultAndDatesAreRead) {
  auto server = testing::start_standin(R"({"children":[{"id":"a","name":"a.txt","size":1}]})");
  // A date in the past asks for no wait; no header at all for the default second.
  server.set_fault("root", {.kind = FaultKind::throttled, .times = 1, .retry_after = "Thu, 01 Jan 1970 00:00:00 GMT"});
  server.set_account_fault(sandbox::AccountEndpoint::user, {.kind = FaultKind::unavailable, .times = 1, .retry_after = ""});
  EXPECT_TRUE(answer_text(run_command(settings_for(server), "list_folders", R"({"token":"standin-token"})"))
                  .starts_with(R"([{"id":"a")"));
  EXPECT_TRUE(answer_text(run_command(settings_for(server), "get_drive_info", R"({"token":"standin-token"})"))
                  .starts_with(R"({"user":)"));
  const auto records = server.requests();
  ASSERT_EQ(records.size(), 5u);
  // Timers never end early, so the default wait is a lower bound.
  EXPECT_GE(records[3].start - records[2].end, 1s) << "the user read waited the default second";
}

// The held folder stays throttled with an hour's Retry-After, so the scan is parked in a wait when
// the cancel arrives. The one file already listed in root still counts, and the progress shows
// cancelled at 1 of 1.
TEST(Throttling, CancelDuringARetryAfterWaitEndsTheWalkAtOnce) {
  auto server = testing::start_standin(R"({"children":[{"name":"r.txt","size":1},
      {"id":"held","name":"Held","children":[{"name":"h.txt","size":1}]}]})");
  // Far longer than any ceiling below: the wait is cut to the longest one, a minute.
  server.set_fault("held", {.kind = FaultKind::throttled, .retry_after = "3600"});
  ScanRunner runner{server};

  auto scanning = runner.start_scan(Mode::quick, {"root"});
  // Blocks until some request has ended with 429, so the cancel lands while the scan waits to
  // retry the held listing.
  ASSERT_TRUE(server.wait_until([](const auto&, const auto& ended) {
    return std::any_of(ended.begin(), ended.end(), [](const auto& r) { return r.status == 429; });
  }));
  cancel_scan(runner.state);

  // 30 seconds is well under the one-minute ceiling, so being ready in time shows the cancel cut
  // the wait short rather than the ceiling ending it.
  ASSERT_EQ(scanning.wait_for(30s), std::future_status::ready) << "the wait went on after the cancel";
  const auto result = scanning.get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->total_files_scanned, 1u);
  EXPECT_EQ(runner.recorder.progress(),
            (std::vector<std::string>{"listing:0:0", "cancelled:1:1", "comparing:0:1", "complete:1:1"}));
  // A single listing shows the cancel also stopped the retry that the wait was for.
  EXPECT_EQ(testing::listings_of(server, "held").size(), 1u) << "not asked for again";
}

}  // namespace
}  // namespace pairsweep
