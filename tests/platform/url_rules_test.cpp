#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/url_rules.hpp"

namespace pairsweep::platform {
namespace {

TEST(OpenableUrl, OnlyWebMailAndPhoneAddressesWithARealTarget) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://x1", true},
      {"mailto:someone@example.com", true},
      {"tel:+123", false},  // "+" is no letter, digit or underscore
      {"tel:0123", true},
      {"https://_x", true},
      {"https://", false},
      {"https://x", false},  // one character after the scheme is not enough
      {"https://-example.com", false},
      {"HTTPS://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},
      {"app://localhost/index.html", false},
      {" https://example.com", false},
      {"https://example.com/\nx", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
}

TEST(DeepLink, ExactlyOneArgumentOfTheConfiguredScheme) {
  using Args = std::vector<std::string>;
  const std::string link = "quenterby-pairsweep://auth?code=a&state=b";
  EXPECT_EQ(deep_link_url(Args{link}, "quenterby-pairsweep"), link);
  EXPECT_EQ(deep_link_url(Args{"Quenterby-Pairsweep:x"}, "quenterby-pairsweep"), "Quenterby-Pairsweep:x");
  EXPECT_EQ(deep_link_url(Args{}, "quenterby-pairsweep"), std::nullopt);
  EXPECT_EQ(deep_link_url(Args{link, link}, "quenterby-pairsweep"), std::nullopt);
  EXPECT_EQ(deep_link_url(Args{"https://example.com"}, "quenterby-pairsweep"), std::nullopt);
  EXPECT_EQ(deep_link_url(Args{"quenterby-pairsweep-x://a"}, "quenterby-pairsweep"), std::nullopt);
  EXPECT_EQ(deep_link_url(Args{"quenterby-pairsweep://a b"}, "quenterby-pairsweep"), std::nullopt);  // no URL
  EXPECT_EQ(deep_link_url(Args{"--flag"}, "quenterby-pairsweep"), std::nullopt);
}

TEST(LinkDecision, NewWindowsNeverOpenAndClickedLinksLeaveTheAppWindow) {
  struct Case {
    LinkActivation activation;
    const char* url;
    LinkDecision expected;
  };
  const char* web = "https://example.com/page";
  const Case cases[] = {
      // target="_blank" clicked, or window.open from a click
      {{.new_window = true, .link_click = true, .user_gesture = true, .mouse_button = 1}, web, LinkDecision::open_outside},
      {{.new_window = true, .user_gesture = true}, "mailto:a@example.com", LinkDecision::open_outside},
      {{.new_window = true, .user_gesture = false}, web, LinkDecision::refuse},
      {{.new_window = true, .user_gesture = true, .mouse_button = 1}, "app://localhost/index.html", LinkDecision::refuse},
      {{.new_window = true, .user_gesture = true, .mouse_button = 1}, "file:///etc/passwd", LinkDecision::refuse},
      {{.new_window = true, .user_gesture = true, .mouse_button = 2}, web, LinkDecision::refuse},
      {{.new_window = true, .user_gesture = true, .mouse_button = 1, .alt = true}, web, LinkDecision::refuse},
      // Ctrl or Shift held on a primary-button click
      {{.link_click = true, .user_gesture = true, .mouse_button = 1, .ctrl = true}, web, LinkDecision::open_outside},
      {{.link_click = true, .user_gesture = true, .mouse_button = 1, .shift = true}, "tel:123", LinkDecision::open_outside},
      {{.link_click = true, .user_gesture = true, .mouse_button = 1, .ctrl = true, .meta = true}, web, LinkDecision::navigate},
      {{.link_click = true, .user_gesture = true, .mouse_button = 2, .ctrl = true}, web, LinkDecision::navigate},
      {{.link_click = true, .user_gesture = true, .mouse_button = 1, .ctrl = true}, "app://localhost/a.html", LinkDecision::navigate},
      // everything else stays with the web view
      {{.link_click = true, .user_gesture = true, .mouse_button = 1}, web, LinkDecision::navigate},
      {{.user_gesture = false, .ctrl = true}, web, LinkDecision::navigate},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_link(c.activation, c.url), c.expected)
        << c.url << " new_window=" << c.activation.new_window << " button=" << c.activation.mouse_button;
}

}  // namespace
}  // namespace pairsweep::platform
