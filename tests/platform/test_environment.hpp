#pragma once

#include <string>
#include <vector>

namespace pairsweep::platform::test {

// A private home for the run: a home folder (with the download folder) and
// XDG folders under a fresh temporary folder, and a stand-in system browser
// that records each address it is asked to open.
const std::string& test_root();
std::vector<std::string> opened_urls();

// Set in the environment of the process that plays a later start.
inline constexpr const char* second_start_variable = "PAIRSWEEP_PLATFORM_TEST_SECOND_START";
inline constexpr const char* test_identifier = "com.quenterby.pairsweep.platformtest";
inline constexpr const char* test_url_scheme = "quenterby-test";

}  // namespace pairsweep::platform::test
