#include "platform/content_policy.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/url_rules.hpp"
#include "platform/webview_app.hpp"

namespace pairsweep::platform {

namespace json = boost::json;

namespace {

std::string_view text_at(const json::object& object, std::string_view key) {
  const json::value* found = object.if_contains(key);
  return found && found->is_string() ? std::string_view(found->get_string()) : std::string_view();
}

}  // namespace

std::string served_content_policy(std::string_view policy) {
  return std::string(policy) + "; report-uri " + std::string(app_origin) + std::string(policy_report_path);
}

std::optional<std::string> violation_line(std::string_view report) {
  boost::system::error_code error;
  const json::value parsed = json::parse(report, error);
  const json::object* outer = !error && parsed.is_object() ? &parsed.get_object() : nullptr;
  const json::value* inner = outer ? outer->if_contains("csp-report") : nullptr;
  if (!inner || !inner->is_object()) return std::nullopt;
  const json::object& details = inner->get_object();
  std::string_view directive = text_at(details, "effective-directive");
  if (directive.empty()) directive = text_at(details, "violated-directive");
  const std::string_view blocked = text_at(details, "blocked-uri");
  if (directive.empty() || blocked.empty()) return std::nullopt;
  return "the content policy refused " + loggable_address(blocked) + " (" + loggable_address(directive) + ") on " +
         loggable_address(text_at(details, "document-uri"));
}

}  // namespace pairsweep::platform
