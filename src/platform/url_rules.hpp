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

// Whether `url` names a page or asset of the app origin ("app://localhost",
// no user or port), in any letter case of scheme and host.
bool is_app_url(std::string_view url);

// `url` without its user information, query and fragment: what a log line may
// show of it. A download address carries its access token in the query.
std::string loggable_address(std::string_view url);

// Whether a Content-Disposition value asks for the content to be saved as a file.
bool is_attachment(std::string_view content_disposition);

// The start-up link: exactly one argument after the program path, parsing as
// a URL whose scheme is `scheme` (compared without case).
std::optional<std::string> deep_link_url(std::span<const std::string> arguments_after_program,
                                         std::string_view scheme);

// How a navigation that a page starts is treated. The engine does not say
// which frame it is for: the main frame's or a frame's inside the page.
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
// Otherwise a navigation may go on to the app origin and to web and data
// addresses, which frames show (the main frame's answer is checked by
// decide_response); mail and phone addresses, which no view can show, open
// outside on a user's gesture; every other address is refused.
LinkDecision decide_link(const LinkActivation& activation, std::string_view url);

// What is known when the answer to a navigation arrives.
struct ResponseFacts {
  bool main_frame = false;    // the answer would become the window's top document
  bool page_shown = false;    // the window has shown its page already
  bool reload = false;        // the navigation reloads the window's page
  bool user_gesture = false;  // the navigation was a GET asked for by the user's gesture
  bool attachment = false;    // answered as a file to save
  bool displayable = true;    // of a type the engine can show
};

enum class ResponseDecision { show, open_outside, refuse };

// The window's top document is only ever its own page of the app origin,
// loaded once and reloaded: whatever else the main frame would show is
// refused, and opened in the system browser instead when the user asked for
// an openable address. Nothing is ever saved as a download.
ResponseDecision decide_response(const ResponseFacts& facts, std::string_view url);

}  // namespace pairsweep::platform
