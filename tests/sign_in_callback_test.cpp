// Sign-in links from a later start's command line and from deep links: which
// ones emit "auth-callback", and what happens to the pending state and "main".

#include <gtest/gtest.h>

#include <optional>

#include "scan_harness.hpp"
#include "shell/sign_in_callback.hpp"

namespace pairsweep {
namespace {

constexpr const char* pending = "0123456789abcdef0123456789abcdef:onedrive";

class SignInCallback : public ::testing::Test {
 protected:
  CommandContext context(testing::EventRecorder& recorder) {
    return {.settings = settings_,
            .app = recorder.sink(),
            .scan_state = scan_state_,
            .auth_state = auth_state_,
            .windows = testing::recording_windows(window_calls_)};
  }

  CommandContext context() { return context(recorder_); }

  // The codes emitted, in order.
  static std::vector<std::string> emitted(const testing::EventRecorder& recorder) {
    std::vector<std::string> codes;
    for (const auto& event : recorder.events()) {
      EXPECT_EQ(event.name, "auth-callback");
      codes.emplace_back(event.payload.as_string());
    }
    return codes;
  }
  std::vector<std::string> emitted() const { return emitted(recorder_); }

  ServiceSettings settings_;
  testing::EventRecorder recorder_;
  ScanState scan_state_;
  AuthState auth_state_;
  std::vector<std::string> window_calls_;
};

struct LinkCase {
  const char* what;
  std::vector<std::string> links;  // after the program path, or the delivery's URLs
  std::optional<std::string> second_instance_code;
  std::optional<std::string> deep_link_code;
};

const std::string state = std::string("&state=") + pending;

std::vector<LinkCase> link_cases() {
  return {
      {"matching link", {"quenterby-pairsweep://auth?code=abc" + state}, "abc", "abc"},
      {"no slashes after the colon", {"quenterby-pairsweep:?code=abc" + state}, "abc", std::nullopt},
      {"scheme in capitals", {"QUENTERBY-PAIRSWEEP://auth?code=abc" + state}, std::nullopt, "abc"},
      {"scheme in mixed case", {"Quenterby-Pairsweep://auth?code=abc" + state}, std::nullopt, "abc"},
      {"another scheme", {"https://auth?code=abc" + state}, std::nullopt, std::nullopt},
      {"scheme only as a prefix", {"quenterby-pairsweepx://auth?code=abc" + state}, std::nullopt, std::nullopt},
      {"no code", {"quenterby-pairsweep://auth?" + state.substr(1)}, std::nullopt, std::nullopt},
      {"no state", {"quenterby-pairsweep://auth?code=abc"}, std::nullopt, std::nullopt},
      {"wrong state", {"quenterby-pairsweep://auth?code=abc&state=other:onedrive"}, std::nullopt, std::nullopt},
      {"state cut short", {"quenterby-pairsweep://auth?code=abc" + state.substr(0, state.size() - 1)}, std::nullopt,
       std::nullopt},
      {"state after a fragment", {"quenterby-pairsweep://auth?code=abc#" + state.substr(1)}, std::nullopt, std::nullopt},
      {"wrong state, then the right one",
       {"quenterby-pairsweep://auth?code=first&state=x", "quenterby-pairsweep://auth?code=second" + state},
       "second",
       "second"},
      {"two matching links: the first counts",
       {"quenterby-pairsweep://auth?code=first" + state, "quenterby-pairsweep://auth?code=second" + state},
       "first",
       "first"},
      {"repeated code: the last value counts", {"quenterby-pairsweep://auth?code=a&code=b" + state}, "b", "b"},
      {"repeated state: the last value counts",
       {"quenterby-pairsweep://auth?state=x&code=abc" + state + "&x=1"},
       "abc",
       "abc"},
      {"percent escapes and plus decoded",
       {"quenterby-pairsweep://auth?code=M.C5%2F%3D+x%2By&state=0123456789abcdef0123456789abcdef%3Aonedrive"},
       "M.C5/= x+y",
       "M.C5/= x+y"},
      {"a bad escape is no URL", {"quenterby-pairsweep://auth?code=%zz" + state}, std::nullopt, std::nullopt},
      {"an empty query before a fragment", {"quenterby-pairsweep:?#", "quenterby-pairsweep://auth?#code=abc" + state},
       std::nullopt, std::nullopt},
  };
}

TEST_F(SignInCallback, LaterStartEmitsTheCodeOfAMatchingLinkAndClearsTheState) {
  for (const LinkCase& c : link_cases()) {
    SCOPED_TRACE(c.what);
    testing::EventRecorder recorder;
    auth_state_.pending_state = pending;
    std::vector<std::string> arguments = {"/usr/bin/pairsweep"};
    arguments.insert(arguments.end(), c.links.begin(), c.links.end());

    on_second_instance(context(recorder), arguments);

    EXPECT_EQ(emitted(recorder), c.second_instance_code ? std::vector{*c.second_instance_code} : std::vector<std::string>{});
    EXPECT_EQ(auth_state_.pending_state, c.second_instance_code ? "" : pending);
  }
}

TEST_F(SignInCallback, DeepLinkEmitsTheCodeOfAMatchingLinkAndClearsTheState) {
  for (const LinkCase& c : link_cases()) {
    SCOPED_TRACE(c.what);
    testing::EventRecorder recorder;
    auth_state_.pending_state = pending;
    window_calls_.clear();

    on_deep_link(context(recorder), c.links);

    EXPECT_EQ(emitted(recorder), c.deep_link_code ? std::vector{*c.deep_link_code} : std::vector<std::string>{});
    EXPECT_EQ(auth_state_.pending_state, c.deep_link_code ? "" : pending);
    // Only a link that completes the sign-in brings the window forward.
    EXPECT_EQ(window_calls_, c.deep_link_code ? std::vector<std::string>{"focus main"} : std::vector<std::string>{});
  }
}

TEST_F(SignInCallback, EachAttemptEmitsOnceAndNothingWhileNoneIsPending) {
  auth_state_.pending_state = pending;
  const std::vector<std::string> arguments = {"pairsweep", "quenterby-pairsweep://auth?code=abc" + state};
  on_second_instance(context(), arguments);
  on_second_instance(context(), arguments);
  on_deep_link(context(), std::span(arguments).subspan(1));
  EXPECT_EQ(emitted(), std::vector<std::string>{"abc"});

  // Nothing pending: even an empty state does not match.
  on_deep_link(context(), std::vector<std::string>{"quenterby-pairsweep://auth?code=abc&state="});
  EXPECT_EQ(emitted(), std::vector<std::string>{"abc"});
}

TEST_F(SignInCallback, OnlyAPlainLaterStartOrALinkThatCompletesTheSignInBringsMainForward) {
  const std::vector<std::string> forward = {"show main", "focus main"};
  const std::vector<std::string> nothing;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // after the program path
    std::vector<std::string> window_calls;
  };
  const Case cases[] = {
      {"no arguments", {}, forward},
      {"no link of the scheme", {"--flag", "https://example.com/?code=abc" + state}, forward},
      {"the pending sign-in's link", {"quenterby-pairsweep://auth?code=abc" + state}, forward},
      {"a forged state", {"quenterby-pairsweep://auth?code=abc&state=forged:onedrive"}, nothing},
      {"the pending state without a code", {"quenterby-pairsweep://auth?" + state.substr(1)}, nothing},
      {"a link that is no URL", {"quenterby-pairsweep://auth?code=%zz" + state}, nothing},
      {"a forged link beside a plain argument", {"--flag", "quenterby-pairsweep:?code=abc&state=x"}, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_calls_.clear();
    auth_state_.pending_state = pending;
    std::vector<std::string> arguments = {"/usr/bin/pairsweep"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    on_second_instance(context(), arguments);
    EXPECT_EQ(window_calls_, c.window_calls);
  }

  // A link replayed once its sign-in is complete is forged too.
  auth_state_.pending_state = pending;
  const std::vector<std::string> link = {"quenterby-pairsweep://auth?code=abc" + state};
  on_deep_link(context(), link);
  window_calls_.clear();
  on_deep_link(context(), link);
  on_second_instance(context(), std::vector<std::string>{"pairsweep", link.front()});
  EXPECT_EQ(window_calls_, nothing);

  // A delivery holding a text that is no URL is ignored as a whole.
  auth_state_.pending_state = pending;
  on_deep_link(context(), std::vector<std::string>{link.front(), "not a url"});
  EXPECT_EQ(window_calls_, nothing);
  EXPECT_EQ(auth_state_.pending_state, pending);
}

}  // namespace
}  // namespace pairsweep
