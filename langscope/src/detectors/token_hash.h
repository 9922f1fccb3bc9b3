// The hash of the token table's open-addressing index. The generator places
// tokens with it at build time and the classifier probes with it at run time,
// so both must use this one function.
#pragma once

#include <cstdint>
#include <string_view>

namespace langscope {

constexpr std::uint64_t token_hash(std::string_view token) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a offset basis
  for (const char c : token) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;  // FNV-1a prime
  }
  return hash;
}

}  // namespace langscope
