#pragma once

// The app origin's Content-Security-Policy, as served, and the reports of
// what it blocked, which the asset service receives and logs.

#include <optional>
#include <string>
#include <string_view>

namespace pairsweep::platform {

// The path on the app origin that violation reports are posted to.
inline constexpr std::string_view policy_report_path = "/policy-report";

// The header value: `policy` and where the engine reports its violations.
std::string served_content_policy(std::string_view policy);

// The log line of one violation report (the engine's "csp-report" JSON):
// what was blocked, by which directive, on which page; nullopt for a body
// that is no such report.
std::optional<std::string> violation_line(std::string_view report);

}  // namespace pairsweep::platform
