#pragma once

#include <optional>
#include <string_view>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace pairsweep {

// A text for the page, or null when there is none.
inline boost::json::value json_text_or_null(std::optional<std::string_view> text) {
  if (!text) return nullptr;
  return boost::json::string(*text);
}

}  // namespace pairsweep
