#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pairsweep::test {

// A whole file's bytes; empty when it cannot be read.
inline std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace pairsweep::test
