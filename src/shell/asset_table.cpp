#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace pairsweep {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape = text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
    if (escape) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

const Asset* find_asset(std::string_view key) {
  // Built once from the generated array; the table never changes afterwards.
  static const auto index = [] {
    std::unordered_map<std::string_view, const Asset*> map;
    for (const Asset& asset : embedded_assets()) map.emplace(asset.key, &asset);
    return map;
  }();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

const Asset* find_asset_for_path(std::string_view url_path) { return find_asset(percent_decode(url_path)); }

std::optional<std::string> decompress_asset(const Asset& asset) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder{
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance};
  if (!decoder) return std::nullopt;

  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t available_in = asset.brotli.size();
  // Page files compress three- to tenfold; the buffer doubles when that guess is short.
  std::string out(std::max<std::size_t>(4 * asset.brotli.size(), 4096), '\0');
  std::size_t produced = 0;
  for (;;) {
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    std::size_t available_out = out.size() - produced;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(2 * out.size());
      continue;
    }
    // Truncated input, a corrupt stream, or bytes after the stream's end.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(produced);
    return out;
  }
}

}  // namespace pairsweep
