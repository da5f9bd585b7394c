#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace pairsweep {

// A text for the page, or null when there is none.
inline boost::json::value json_text_or_null(std::optional<std::string_view> text) {
  if (!text) return nullptr;
  return boost::json::string(*text);
}

// Writers of JSON text, for answers too large to build as JSON values first.
// Their output is byte for byte what boost::json::serialize writes for the
// same values: strings escape '"', '\' and control characters only.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t number);
void append_json_text_or_null(std::string& out, std::optional<std::string_view> text);

}  // namespace pairsweep
