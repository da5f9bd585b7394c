#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pairsweep {

// One file of the built page folder, carried in the program image.
struct Asset {
  std::string_view key;  // "/" + the path relative to the page folder, "/" separated
  std::string_view content_type;
  std::span<const unsigned char> brotli;  // the file's bytes as one complete brotli stream
};

// The content type served for a file, by the extension of its last path
// segment, in any letter case.
constexpr std::string_view content_type_for(std::string_view path) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html"},     {"js", "text/javascript"}, {"css", "text/css"},
      {"svg", "image/svg+xml"}, {"png", "image/png"},      {"json", "application/json"},
  };
  const auto name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  const auto extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [suffix, type] : types)
    if (std::ranges::equal(extension, suffix, {}, lower)) return type;
  return "application/octet-stream";
}

// Every embedded asset, ordered by key. Defined by the source that
// tools/embed_assets generates from the built page folder.
std::span<const Asset> embedded_assets();

// The asset of exactly that key, or null. Constant time after the first call.
const Asset* find_asset(std::string_view key);

// The asset's original bytes; nullopt when its value is not exactly one
// complete brotli stream.
std::optional<std::string> decompress_asset(const Asset& asset);

}  // namespace pairsweep
