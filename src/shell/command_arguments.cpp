#include "shell/command_arguments.hpp"

#include <boost/json/serialize.hpp>

namespace pairsweep {

namespace {

std::string invalid_argument(std::string_view command, std::string_view key, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

// A short account of what was found, quoting scalars the way a JSON reader reports them.
std::string describe(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return std::string("boolean `") + (value.get_bool() ? "true" : "false") + "`";
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "integer `" + boost::json::serialize(value) + "`";
    case boost::json::kind::double_: return "floating point `" + boost::json::serialize(value) + "`";
    case boost::json::kind::string: return "string " + boost::json::serialize(value);
    case boost::json::kind::array: return "sequence";
    case boost::json::kind::object: return "map";
  }
  return "value";
}

std::string wrong_type(const boost::json::value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

}  // namespace

Result<std::string> CommandArguments::text(std::string_view key) const {
  const boost::json::value* value = values.if_contains(key);
  if (!value)
    return Error{invalid_argument(command, key, "command " + std::string(command) + " missing required key " + std::string(key))};
  if (!value->is_string()) return Error{invalid_argument(command, key, wrong_type(*value, "a string"))};
  return std::string(value->get_string());
}

Result<std::vector<std::string>> CommandArguments::text_list(std::string_view key) const {
  const boost::json::value* value = values.if_contains(key);
  if (!value)
    return Error{invalid_argument(command, key, "command " + std::string(command) + " missing required key " + std::string(key))};
  if (!value->is_array()) return Error{invalid_argument(command, key, wrong_type(*value, "a sequence"))};
  std::vector<std::string> texts;
  texts.reserve(value->get_array().size());
  for (const boost::json::value& element : value->get_array()) {
    if (!element.is_string()) return Error{invalid_argument(command, key, wrong_type(element, "a string"))};
    texts.emplace_back(element.get_string());
  }
  return texts;
}

Result<std::optional<std::string>> CommandArguments::optional_text(std::string_view key) const {
  const boost::json::value* value = values.if_contains(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return Error{invalid_argument(command, key, wrong_type(*value, "a string"))};
  return std::optional<std::string>(std::string(value->get_string()));
}

}  // namespace pairsweep
