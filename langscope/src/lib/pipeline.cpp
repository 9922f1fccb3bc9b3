#include "langscope/pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace langscope {

std::string_view truncate_to_char_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  auto end = limit;
  const auto is_continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  while (end > 0 && is_continuation(end)) --end;
  return text.substr(0, end);
}

std::vector<std::string_view> filter_candidates(const std::vector<std::string_view>& previous,
                                                const std::vector<std::string_view>& next) {
  if (previous.empty()) return next;
  if (next.empty()) return previous;
  std::vector<std::string_view> kept;
  for (const auto name : previous) {
    if (std::find(next.begin(), next.end(), name) != next.end()) kept.push_back(name);
  }
  return kept.empty() ? previous : kept;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII are the common case; take them eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (i + length > size) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace langscope
