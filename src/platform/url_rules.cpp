#include "platform/url_rules.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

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
  return LinkDecision::navigate;
}

}  // namespace pairsweep::platform
