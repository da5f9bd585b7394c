#pragma once

#include <string>
#include <string_view>

namespace pairsweep {

// The client's stand-in for the reason phrase of a code that has none registered.
inline constexpr std::string_view unknown_status_phrase = "<unknown status code>";

// The code in decimal, a blank and its registered reason phrase ("400 Bad
// Request"), taken from the registry rather than the wire, where servers may
// send anything or nothing.
std::string status_text(long code);

}  // namespace pairsweep
