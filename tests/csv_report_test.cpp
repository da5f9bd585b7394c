// save_csv_report with real files in temporary Desktop folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "file_bytes.hpp"
#include "scan/csv_report.hpp"
#include "scan_harness.hpp"

namespace pairsweep {
namespace {

namespace fs = std::filesystem;
using testing::answer_text;
using testing::run_command;

// Whether `text` matches `shape`, in which each '#' stands for one digit.
bool has_shape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

class CsvReport : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("pairsweep-csv-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    desktop_ = root_ / "Desktop";
    fs::remove_all(root_);
    fs::create_directories(desktop_);
  }
  void TearDown() override { fs::remove_all(root_); }

  DesktopLookup desktop_at(fs::path folder) const {
    return [folder] { return std::optional<fs::path>(folder); };
  }

  fs::path root_;
  fs::path desktop_;
};

TEST_F(CsvReport, WritesTheExactBytesToANewFileOnTheDesktop) {
  // CRLF, accents and CJK pass through; no byte-order mark, nothing appended.
  const std::string content =
      "Group ID,Match Type,File Name\r\ngroup-1,hash,\"r\xC3\xA9sum\xC3\xA9, \xE6\x97\xA5\xE6\x9C\xAC.pdf\"";
  const std::time_t before = std::time(nullptr);

  const auto answer = run_command({}, "save_csv_report", boost::json::serialize(boost::json::object{{"content", content}}),
                                  desktop_at(desktop_));

  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(answer) << answer.error().message;
  const fs::path written(std::string(answer->as_string()));
  EXPECT_EQ(written.parent_path(), desktop_);
  EXPECT_EQ(test::read_file_bytes(written), content);
  EXPECT_EQ(files_in(desktop_), std::vector<fs::path>{written});

  // The name carries the local time of the save.
  const std::string name = written.filename().string();
  std::tm stamp{};
  ASSERT_TRUE(has_shape(name, "Quenterby_Duplicate_Report_####-##-##_##-##-##.csv")) << name;
  ASSERT_NE(strptime(name.c_str(), "Quenterby_Duplicate_Report_%Y-%m-%d_%H-%M-%S.csv", &stamp), nullptr);
  stamp.tm_isdst = -1;
  const std::time_t saved_at = std::mktime(&stamp);
  EXPECT_GE(saved_at, before);
  EXPECT_LE(saved_at, after);
}

TEST_F(CsvReport, EmptyContentMakesAnEmptyFile) {
  const auto path = save_csv_report("", desktop_at(desktop_));
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_TRUE(fs::exists(*path));
  EXPECT_EQ(fs::file_size(*path), 0u);
}

TEST(CsvReportName, StampIsZeroPaddedIn24HourForm) {
  const auto local_time = [](int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
  };
  EXPECT_EQ(report_file_name(local_time(2026, 11, 5, 21, 7, 4)), "Quenterby_Duplicate_Report_2026-11-05_21-07-04.csv");
  EXPECT_EQ(report_file_name(local_time(2026, 3, 2, 9, 5, 3)), "Quenterby_Duplicate_Report_2026-03-02_09-05-03.csv");
}

TEST_F(CsvReport, ASecondSaveInTheSameSecondReplacesTheFirst) {
  // Retried when the two saves straddle a second boundary.
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(desktop_);
    fs::create_directories(desktop_);
    const auto first = save_csv_report(std::string(4096, 'x'), desktop_at(desktop_));
    const auto second = save_csv_report("short", desktop_at(desktop_));
    ASSERT_TRUE(first && second);
    if (*first != *second) continue;
    EXPECT_EQ(test::read_file_bytes(*second), "short");
    EXPECT_EQ(files_in(desktop_).size(), 1u);
    return;
  }
  FAIL() << "every pair of saves straddled a second";
}

TEST_F(CsvReport, FailuresWriteNothing) {
  std::ofstream(root_ / "not-a-folder") << "x";
  struct Case {
    DesktopLookup lookup;
    const char* message;
  };
  const Case cases[] = {
      {[] { return std::optional<fs::path>(); }, "Could not find Desktop: unknown path"},
      {desktop_at(root_ / "missing"), "Failed to write file: No such file or directory"},
      {desktop_at(root_ / "not-a-folder"), "Failed to write file: Not a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_text(run_command({}, "save_csv_report", R"({"content":"a,b"})", c.lookup)),
              std::string("error: ") + c.message);
  }
  EXPECT_TRUE(files_in(desktop_).empty());
  EXPECT_EQ(test::read_file_bytes(root_ / "not-a-folder"), "x");
  EXPECT_EQ(answer_text(run_command({}, "save_csv_report", "{}", desktop_at(desktop_))),
            "error: invalid args `content` for command `save_csv_report`: command save_csv_report missing required "
            "key content");
}

TEST_F(CsvReport, PathBytesThatAreNotUtf8AreAnsweredAsReplacementCharacters) {
  const fs::path odd_desktop = root_ / "Sk\xFFrivbord";
  fs::create_directories(odd_desktop);

  const auto answer = run_command({}, "save_csv_report", R"({"content":"a"})", desktop_at(odd_desktop));

  ASSERT_TRUE(answer) << answer.error().message;
  const std::string path(answer->as_string());
  EXPECT_TRUE(path.starts_with((root_ / "Sk\xEF\xBF\xBDrivbord/").string())) << path;
  EXPECT_EQ(files_in(odd_desktop).size(), 1u);
}

// The real lookup, through pairsweep-invoke: GLib reads the XDG user
// directories of the HOME and XDG_CONFIG_HOME that the process is given.
TEST_F(CsvReport, InvokeFindsTheDesktopThroughTheXdgUserDirectories) {
  const fs::path home = root_ / "home";
  const fs::path config = root_ / "config";
  fs::create_directories(home / "Skrivbord");
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\n";
  const fs::path settings = root_ / "settings.json";
  std::ofstream(settings) << R"({"authority_base_url":"http://127.0.0.1:1","client_id":"c","client_secret":"s",)"
                          << R"("redirect_uri":"http://127.0.0.1:1/r","scope":"x","graph_base_url":"http://127.0.0.1:1",)"
                          << R"("region_service_url":"http://127.0.0.1:1/json/"})";
  const auto run = testing::invoke(settings, "save_csv_report", R"({"content":"a,b\n"})",
                                   "HOME=" + testing::shell_quote(home.string()) +
                                       " XDG_CONFIG_HOME=" + testing::shell_quote(config.string()));

  ASSERT_EQ(run.exit_status, 0);
  ASSERT_FALSE(run.lines.empty());
  const std::string& output = run.lines.back();
  const auto answer = boost::json::parse(output);
  const fs::path written(std::string(answer.at("ok").as_string()));
  EXPECT_EQ(written.parent_path(), home / "Skrivbord");
  EXPECT_EQ(test::read_file_bytes(written), "a,b\n");
}

}  // namespace
}  // namespace pairsweep
