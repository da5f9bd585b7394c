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
      // web, data and app addresses load in place: a frame shows them, and the
      // main frame's answer is decided when it arrives
      {{.link_click = true, .user_gesture = true, .mouse_button = 1}, web, LinkDecision::navigate},
      {{.user_gesture = false, .ctrl = true}, web, LinkDecision::navigate},
      {{}, "HTTP://example.com/upper", LinkDecision::navigate},
      {{}, "app://localhost/pdf.html", LinkDecision::navigate},
      {{}, "data:text/html,<p>x", LinkDecision::navigate},
      {{}, "about:srcdoc", LinkDecision::navigate},
      // mail and phone addresses no view can show: outside on a gesture, else nowhere
      {{.link_click = true, .user_gesture = true, .mouse_button = 1}, "mailto:a@example.com", LinkDecision::open_outside},
      {{.user_gesture = true}, "tel:0123", LinkDecision::open_outside},  // location change in a click handler
      {{.user_gesture = false}, "mailto:a@example.com", LinkDecision::refuse},
      {{.link_click = true, .user_gesture = true, .mouse_button = 2}, "mailto:a@example.com", LinkDecision::refuse},
      {{.link_click = true, .user_gesture = true, .mouse_button = 1}, "tel:+123", LinkDecision::refuse},
      // every other address would replace the page without the page API
      {{.user_gesture = true, .mouse_button = 1}, "about:blank", LinkDecision::refuse},
      {{.link_click = true, .user_gesture = true, .mouse_button = 1}, "file:///etc/passwd", LinkDecision::refuse},
      {{.user_gesture = true}, "blob:app://localhost/6f1c", LinkDecision::refuse},
      {{.user_gesture = true}, "ftp://example.com/x", LinkDecision::refuse},
      {{}, "webkit-pdfjs-viewer://pdfjs/web/viewer.html", LinkDecision::refuse},
      {{}, "app://elsewhere/index.html", LinkDecision::refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_link(c.activation, c.url), c.expected)
        << c.url << " new_window=" << c.activation.new_window << " button=" << c.activation.mouse_button;
}

TEST(AppUrl, OnlyTheAppOriginItself) {
  EXPECT_TRUE(is_app_url("app://localhost/index.html"));
  EXPECT_TRUE(is_app_url("APP://LocalHost/assets/x.js?v=1#top"));
  EXPECT_TRUE(is_app_url("app://localhost"));
  EXPECT_FALSE(is_app_url("app://localhost:8080/index.html"));
  EXPECT_FALSE(is_app_url("app://user@localhost/index.html"));
  EXPECT_FALSE(is_app_url("app://localhost.example/index.html"));
  EXPECT_FALSE(is_app_url("app:/index.html"));
  EXPECT_FALSE(is_app_url("http://localhost/index.html"));
  EXPECT_FALSE(is_app_url("app://local host/"));
}

TEST(LoggableAddress, LeavesOutCredentialsQueryAndFragment) {
  EXPECT_EQ(loggable_address("https://host.example/content/a%20b?token=secret&x=1#part"),
            "https://host.example/content/a%20b");
  EXPECT_EQ(loggable_address("https://user:password@host.example/f"), "https://host.example/f");
  EXPECT_EQ(loggable_address("app://localhost/index.html"), "app://localhost/index.html");
  // not a URL: still cut at the query, and kept on one line
  EXPECT_EQ(loggable_address("not a url?token=secret"), "not a url");
  EXPECT_EQ(loggable_address("inline"), "inline");
  EXPECT_EQ(loggable_address("bad\nline#x"), "badline");
}

TEST(Attachment, TheDispositionTypeDecides) {
  EXPECT_TRUE(is_attachment("attachment"));
  EXPECT_TRUE(is_attachment(" Attachment ; filename=\"Report.pdf\""));
  EXPECT_FALSE(is_attachment("inline; filename=\"attachment.pdf\""));
  EXPECT_FALSE(is_attachment(""));
  EXPECT_FALSE(is_attachment("attachments"));
}

TEST(ResponseDecision, TheWindowKeepsItsOwnPageAndNothingIsSaved) {
  struct Case {
    ResponseFacts facts;
    const char* url;
    ResponseDecision expected;
  };
  const char* page = "app://localhost/index.html";
  const char* web = "https://example.com/page";
  const Case cases[] = {
      // the main frame: its page once, and again on a reload
      {{.main_frame = true}, page, ResponseDecision::show},
      {{.main_frame = true, .page_shown = true, .reload = true}, page, ResponseDecision::show},
      {{.main_frame = true, .page_shown = true}, page, ResponseDecision::refuse},  // a frame sent the window elsewhere
      {{.main_frame = true, .page_shown = true, .user_gesture = true}, "app://localhost/other.html", ResponseDecision::refuse},
      // anything else goes to the browser when the user asked for it
      {{.main_frame = true, .page_shown = true, .user_gesture = true}, web, ResponseDecision::open_outside},
      {{.main_frame = true, .page_shown = true, .reload = true, .user_gesture = false}, web, ResponseDecision::refuse},
      {{.main_frame = true, .page_shown = true, .user_gesture = true}, "data:text/html,x", ResponseDecision::refuse},
      {{.main_frame = true, .page_shown = true, .user_gesture = true, .attachment = true}, web, ResponseDecision::open_outside},
      // frames show what they can, and never save a file
      {{}, web, ResponseDecision::show},
      {{}, page, ResponseDecision::show},
      {{.attachment = true}, "https://files.example/Report.pdf", ResponseDecision::refuse},
      {{.displayable = false}, "https://files.example/setup.bin", ResponseDecision::refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_response(c.facts, c.url), c.expected)
        << c.url << " main=" << c.facts.main_frame << " shown=" << c.facts.page_shown << " reload=" << c.facts.reload
        << " gesture=" << c.facts.user_gesture;
}

}  // namespace
}  // namespace pairsweep::platform
