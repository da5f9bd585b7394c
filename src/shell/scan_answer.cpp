#include "shell/scan_answer.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

namespace pairsweep {

namespace {

// Quoted and escaped as Boost.JSON writes strings: '"' and '\\' escaped, the
// control characters as \b \t \n \f \r or \u00XX, every other byte as it is.
void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, at - plain));
    plain = at + 1;
    out += '\\';
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_optional_string(std::string& out, std::optional<std::string_view> text) {
  if (text)
    append_string(out, *text);
  else
    out += "null";
}

void append_number(std::string& out, std::uint64_t number) {
  std::array<char, 20> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), end);
}

void append_file(std::string& out, const FileItem& file) {
  out += R"({"id":)";
  append_string(out, file.id());
  out += R"(,"name":)";
  append_string(out, file.name());
  out += R"(,"size":)";
  append_number(out, file.size());
  out += R"(,"path":)";
  append_string(out, file.path());
  out += R"(,"last_modified":)";
  append_string(out, file.last_modified());
  out += R"(,"mime_type":)";
  append_string(out, file.mime_type());
  out += R"(,"download_url":)";
  append_optional_string(out, file.download_url());
  out += R"(,"hash":)";
  append_optional_string(out, file.hash());
  out += '}';
}

// Enough for the answer without escapes, so it is written into one allocation.
std::size_t expected_size(const ScanResult& result) {
  constexpr std::size_t file_keys = 110, group_keys = 50, result_keys = 150;
  std::size_t size = result_keys + result.scan_mode.size();
  for (const DuplicateGroup& group : result.duplicate_groups) {
    size += group_keys + group.group_id.size() + group.match_type.size();
    for (const FileItem& file : group.files)
      size += file_keys + file.id().size() + file.name().size() + file.path().size() + file.last_modified().size() +
              file.mime_type().size() + file.download_url().value_or("").size() + file.hash().value_or("").size();
  }
  return size;
}

}  // namespace

std::string write_scan_answer(const ScanResult& result) {
  std::string out;
  out.reserve(expected_size(result));
  out += R"({"total_files_scanned":)";
  append_number(out, result.total_files_scanned);
  out += R"(,"duplicate_groups":[)";
  bool first_group = true;
  for (const DuplicateGroup& group : result.duplicate_groups) {
    if (!first_group) out += ',';
    first_group = false;
    out += R"({"group_id":)";
    append_string(out, group.group_id);
    out += R"(,"files":[)";
    bool first_file = true;
    for (const FileItem& file : group.files) {
      if (!first_file) out += ',';
      first_file = false;
      append_file(out, file);
    }
    out += R"(],"match_type":)";
    append_string(out, group.match_type);
    out += '}';
  }
  out += R"(],"total_duplicates":)";
  append_number(out, result.total_duplicates);
  out += R"(,"wasted_space":)";
  append_number(out, result.wasted_space);
  out += R"(,"scan_mode":)";
  append_string(out, result.scan_mode);
  out += '}';
  return out;
}

}  // namespace pairsweep
