#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "shell/scan_answer.hpp"

namespace pairsweep {
namespace {

FileItem file(std::string_view text, std::optional<std::string_view> download_url, std::optional<std::string_view> hash,
              std::uint64_t size) {
  return FileItem(FileItemFields{.id = text,
                                 .name = text,
                                 .size = size,
                                 .path = text,
                                 .last_modified = text,
                                 .mime_type = text,
                                 .download_url = download_url,
                                 .hash = hash});
}

// The answer's texts come from the drive: any byte may stand in them.
TEST(ScanAnswer, WritesWhatSerializingTheResultsRecordGives) {
  const std::string_view texts[] = {
      "",
      "plain.txt",
      R"(say "hi" \ back\slash)",
      std::string_view("\x00\x01\x07\x08\t\n\x0b\x0c\r\x1f\x20\x7f", 12),
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x81",
      "broken \xc3 and \xff\xfe bytes",
      "</script><!-- \u2028\u2029",
  };
  ScanResult result{.total_files_scanned = 4'294'967'295u,
                    .total_duplicates = 7,
                    .wasted_space = 18'446'744'073'709'551'615u,
                    .scan_mode = "quick"};
  std::uint64_t size = 0;
  for (const std::string_view text : texts) {
    DuplicateGroup group{.group_id = std::string(text), .match_type = std::string(text)};
    group.files.push_back(file(text, text, text, size++));
    group.files.push_back(file(text, std::nullopt, std::nullopt, 1'000'000'000'000));
    group.files.push_back(file(text, std::nullopt, text, 0));
    result.duplicate_groups.push_back(std::move(group));
  }

  EXPECT_EQ(write_scan_answer(result), boost::json::serialize(write_scan_result(result)));
  result.duplicate_groups.clear();
  EXPECT_EQ(write_scan_answer(result), boost::json::serialize(write_scan_result(result)));
}

}  // namespace
}  // namespace pairsweep
