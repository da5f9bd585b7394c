#pragma once

#include <string>
#include <string_view>

namespace pairsweep::sandbox {

// Appends text as a quoted JSON string. Pages are written straight into one
// string instead of through a JSON DOM, which dominated the time of a page.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pairsweep::sandbox
