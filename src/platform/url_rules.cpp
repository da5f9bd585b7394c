#include "platform/url_rules.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace pairsweep::platform {

namespace {

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_control_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool has_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         equal_ignoring_case(url.substr(0, scheme.size()), scheme);
}

// Addresses that frames show in place: the app's own, web pages and data.
bool is_shown_in_place(std::string_view url) {
  return is_app_url(url) || has_scheme(url, "http") || has_scheme(url, "https") || has_scheme(url, "data") ||
         url == "about:srcdoc";
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_openable_url(std::string_view url) {
  constexpr std::array<std::string_view, 4> prefixes = {"http://", "https://", "mailto:", "tel:"};
  if (std::ranges::any_of(url, is_control_character)) return false;
  return std::ranges::any_of(prefixes, [url](std::string_view prefix) {
    if (!url.starts_with(prefix)) return false;
    std::string_view rest = url.substr(prefix.size());
    return rest.size() >= 2 && is_word_character(rest.front());
  });
}

bool is_app_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed && equal_ignoring_case(parsed->scheme(), "app") && parsed->has_authority() &&
         !parsed->has_userinfo() && !parsed->has_port() && equal_ignoring_case(parsed->encoded_host(), "localhost");
}

std::string loggable_address(std::string_view url) {
  std::string address;
  if (auto parsed = boost::urls::parse_uri(url)) {
    boost::urls::url bare(*parsed);
    bare.remove_userinfo().remove_query().remove_fragment();
    address = bare.buffer();
  } else {
    address = url.substr(0, url.find_first_of("?#"));
  }
  std::erase_if(address, is_control_character);  // one line, whatever the address holds
  return address;
}

bool is_attachment(std::string_view content_disposition) {
  return equal_ignoring_case(trimmed(content_disposition.substr(0, content_disposition.find(';'))), "attachment");
}

std::optional<std::string> deep_link_url(std::span<const std::string> arguments_after_program,
                                         std::string_view scheme) {
  if (arguments_after_program.size() != 1) return std::nullopt;
  const std::string& argument = arguments_after_program.front();
  auto parsed = boost::urls::parse_uri(argument);
  if (!parsed || !equal_ignoring_case(parsed->scheme(), scheme)) return std::nullopt;
  return argument;
}

LinkDecision decide_link(const LinkActivation& activation, std::string_view url) {
  const bool plain_button = activation.mouse_button <= 1 && !activation.alt && !activation.meta;
  if (activation.new_window)
    return activation.user_gesture && plain_button && is_openable_url(url) ? LinkDecision::open_outside
                                                                            : LinkDecision::refuse;
  if (activation.link_click && activation.mouse_button == 1 && plain_button && (activation.ctrl || activation.shift) &&
      is_openable_url(url))
    return LinkDecision::open_outside;
  if (is_shown_in_place(url)) return LinkDecision::navigate;
  if (activation.user_gesture && plain_button && is_openable_url(url)) return LinkDecision::open_outside;
  return LinkDecision::refuse;
}

ResponseDecision decide_response(const ResponseFacts& facts, std::string_view url) {
  if (facts.main_frame) {
    if (is_app_url(url)) return !facts.page_shown || facts.reload ? ResponseDecision::show : ResponseDecision::refuse;
    return facts.user_gesture && is_openable_url(url) ? ResponseDecision::open_outside : ResponseDecision::refuse;
  }
  return facts.attachment || !facts.displayable ? ResponseDecision::refuse : ResponseDecision::show;
}

}  // namespace pairsweep::platform
