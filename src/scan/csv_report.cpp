#include "scan/csv_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <glib.h>
#include <unicode/unistr.h>

namespace pairsweep {

namespace {

// The framework's text for a folder it cannot resolve.
constexpr std::string_view unknown_path_text = "unknown path";

std::string os_error_text(int error) { return std::system_category().message(error); }

// Create or truncate, write every byte, close; the OS's text on failure.
std::optional<std::string> write_whole_file(const std::filesystem::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error_text(errno);
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return os_error_text(error);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // A full disk on a network file system may show only here.
  if (::close(fd) != 0) return os_error_text(errno);
  return std::nullopt;
}

// Path bytes that are not UTF-8 become U+FFFD, so the answer is valid JSON text.
std::string lossy_utf8(const std::string& bytes) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::optional<std::filesystem::path> user_desktop_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (!folder) return std::nullopt;
  return std::filesystem::path(folder);
}

std::string report_file_name(const std::tm& local_time) {
  char stamp[64];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local_time);
  return "Quenterby_Duplicate_Report_" + std::string(stamp, length) + ".csv";
}

Result<std::string> save_csv_report(std::string_view content, const DesktopLookup& desktop_folder) {
  const std::optional<std::filesystem::path> desktop = desktop_folder();
  if (!desktop) return Error{"Could not find Desktop: " + std::string(unknown_path_text)};

  const std::time_t now = std::time(nullptr);
  std::tm local_time{};
  localtime_r(&now, &local_time);
  const std::filesystem::path path = *desktop / report_file_name(local_time);

  if (auto failure = write_whole_file(path, content)) return Error{"Failed to write file: " + *failure};
  return lossy_utf8(path.native());
}

}  // namespace pairsweep
