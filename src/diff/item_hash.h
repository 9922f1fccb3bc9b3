#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace twinpane::diff {

// A fast non-cryptographic hash for line and word texts: eight bytes per multiply, with a final
// avalanche so that the low bits used as table slots depend on every input byte. Hash values
// never reach a result; they only place items in tables.
inline uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

inline uint64_t hash_bytes(std::string_view text) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x2545f4914f6cdd1dULL ^ (n * kMul);
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = std::rotl((h ^ v) * kMul, 29);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    h = std::rotl((h ^ v) * kMul, 29);
  }
  return mix64(h);
}

inline uint64_t hash_item(std::string_view text) {
  return hash_bytes(text);
}
inline uint64_t hash_item(uint32_t id) {
  return mix64(id + 0x9e3779b97f4a7c15ULL);
}

// Smallest power of two that leaves a table of `count` entries at most half full.
inline size_t table_capacity(size_t count) {
  return std::bit_ceil(count * 2 + 16);
}

}  // namespace twinpane::diff
