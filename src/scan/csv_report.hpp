#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pairsweep {

// Where the user's Desktop is; nothing when the system reports none.
using DesktopLookup = std::function<std::optional<std::filesystem::path>()>;

// The Desktop as the XDG user directories name it (GLib), "$HOME/Desktop" when they name none.
std::optional<std::filesystem::path> user_desktop_folder();

// "Quenterby_Duplicate_Report_YYYY-MM-DD_HH-MM-SS.csv", 24-hour and zero-padded.
std::string report_file_name(const std::tm& local_time);

// Writes `content`, byte for byte, to a file on the Desktop named by the local
// time now, replacing a file of that name, and answers its path as UTF-8.
Result<std::string> save_csv_report(std::string_view content, const DesktopLookup& desktop_folder);

}  // namespace pairsweep
