#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/page_restarts.hpp"

namespace pairsweep::platform {
namespace {

using namespace std::chrono_literals;

// What the page did, at seconds after the start: "up" (finished loading) or
// "end" (its process ended).
struct Step {
  const char* what;
  int at_s;
};

// The verdict of each end, in order: "again" or "give up".
std::vector<std::string> verdicts(const std::vector<Step>& steps) {
  PageRestarts restarts;
  std::vector<std::string> said;
  for (const Step& step : steps) {
    const PageClock::time_point at = PageClock::time_point{} + std::chrono::seconds(step.at_s);
    if (std::string(step.what) == "up")
      note_page_up(restarts, at);
    else
      said.emplace_back(note_page_end(restarts, at) == AfterPageEnd::give_up ? "give up" : "again");
  }
  return said;
}

TEST(PageRestarts, ThreeEndsEachBeforeThePageSettledGiveUp) {
  using Said = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Said expected;
  };
  const Case cases[] = {
      {"one crash after long use", {{"up", 1}, {"end", 3600}}, {"again"}},
      {"three quick crashes in a row",
       {{"up", 1}, {"end", 100}, {"up", 102}, {"end", 110}, {"up", 112}, {"end", 120}},
       {"again", "again", "give up"}},
      // However long the web process takes to start on a slow machine, only the time the page was up counts.
      {"slow reloads",
       {{"up", 1}, {"end", 100}, {"up", 400}, {"end", 410}, {"up", 700}, {"end", 710}},
       {"again", "again", "give up"}},
      {"a page that never finishes loading", {{"end", 5}, {"end", 20}, {"end", 300}}, {"again", "again", "give up"}},
      {"just under a settled page",
       {{"up", 1}, {"end", 100}, {"up", 101}, {"end", 160}, {"up", 161}, {"end", 220}},
       {"again", "again", "give up"}},
      {"a page that stays up a minute starts the count again",
       {{"up", 1}, {"end", 100}, {"up", 101}, {"end", 110}, {"up", 111}, {"end", 171}, {"up", 172}, {"end", 180}},
       {"again", "again", "again", "again"}},
      {"a later streak gives up too",
       {{"up", 1}, {"end", 100}, {"up", 101}, {"end", 300}, {"up", 301}, {"end", 302}, {"up", 303}, {"end", 304}},
       {"again", "again", "again", "give up"}},
      // A page that finishes loading again (a reload) is up since its first load after the end.
      {"up twice counts from the first",
       {{"up", 1}, {"end", 100}, {"up", 101}, {"up", 150}, {"end", 170}, {"up", 171}, {"end", 172}},
       {"again", "again", "again"}},
  };
  for (const Case& c : cases) EXPECT_EQ(verdicts(c.steps), c.expected) << c.name;
}

}  // namespace
}  // namespace pairsweep::platform
