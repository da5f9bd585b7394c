#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "common/result.hpp"

namespace pairsweep {

// Reading a command's arguments from the page's JSON object, by key. A failure
// is the invalid-argument text, naming the key, the command and the cause.
struct CommandArguments {
  std::string_view command;
  const boost::json::object& values;

  Result<std::string> text(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
};

}  // namespace pairsweep
