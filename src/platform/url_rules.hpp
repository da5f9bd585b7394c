#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pairsweep::platform {

// Addresses the system browser may be asked to open: "http://", "https://",
// "mailto:" or "tel:", then a letter, digit or underscore and at least one
// more character, with no control characters anywhere.
bool is_openable_url(std::string_view url);

// The start-up link: exactly one argument after the program path, parsing as
// a URL whose scheme is `scheme` (compared without case).
std::optional<std::string> deep_link_url(std::span<const std::string> arguments_after_program,
                                         std::string_view scheme);

// How a navigation that a page starts is treated.
struct LinkActivation {
  bool new_window = false;  // target "_blank" or window.open
  bool link_click = false;
  bool user_gesture = false;
  unsigned mouse_button = 0;  // 0: none, 1: primary
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
};

enum class LinkDecision { navigate, open_outside, refuse };

// New windows are never created: an openable address asked for by a user's
// gesture opens in the system browser instead. A primary-button click with
// Ctrl or Shift (no Alt or Meta) on an openable link also opens outside.
LinkDecision decide_link(const LinkActivation& activation, std::string_view url);

}  // namespace pairsweep::platform
