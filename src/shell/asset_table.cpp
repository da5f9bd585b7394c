#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace pairsweep {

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
