#pragma once

#include <cstdint>

namespace pairsweep::sandbox {

// splitmix64: fixed across platforms, unlike the std distributions, so a seed
// names the same drive everywhere.
constexpr std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

constexpr std::uint64_t mix(std::uint64_t seed, std::uint64_t value, std::uint64_t salt) {
  return splitmix64(seed ^ splitmix64(value ^ splitmix64(salt)));
}

}  // namespace pairsweep::sandbox
