#include "common/json_write.hpp"

#include <charconv>
#include <cstring>

namespace pairsweep {

namespace {

constexpr std::uint64_t every_byte(unsigned char byte) { return 0x0101010101010101ull * byte; }

// Whether any of the eight bytes is a control character, '"' or '\\': the
// bytes that a JSON string escapes.
bool has_byte_to_escape(std::uint64_t bytes) {
  constexpr std::uint64_t high_bits = every_byte(0x80);
  const auto has_zero = [](std::uint64_t v) { return (v - every_byte(0x01)) & ~v & high_bits; };
  const std::uint64_t below_space = (bytes - every_byte(0x20)) & ~bytes & high_bits;
  return (below_space | has_zero(bytes ^ every_byte('"')) | has_zero(bytes ^ every_byte('\\'))) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain_from = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Eight bytes at a time past text that needs no escape.
    if (at + 8 <= text.size()) {
      std::uint64_t bytes;
      std::memcpy(&bytes, text.data() + at, 8);
      if (!has_byte_to_escape(bytes)) {
        at += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    out.append(text, plain_from, at - plain_from);
    plain_from = ++at;
    out += '\\';
    switch (byte) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      default:
        out += "u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
  }
  out.append(text, plain_from);
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t number) {
  char digits[20];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  out.append(digits, end);
}

void append_json_text_or_null(std::string& out, std::optional<std::string_view> text) {
  if (text) append_json_string(out, *text);
  else out += "null";
}

}  // namespace pairsweep
