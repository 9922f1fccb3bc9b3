/*
 * Cuts text to a byte limit without splitting a character, and narrows candidate lists.
 */
#include "lib/pipeline.h"

#include <algorithm>

namespace langscope {

std::string_view truncate_to_char_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  auto end = limit;
  const auto is_continuation = [&](std::size_t i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so the cut backs up to a lead byte: "aé" is
    // three bytes, and a limit of 2 gives "a".
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  while (end > 0 && is_continuation(end)) --end;
  return text.substr(0, end);
}

std::vector<std::string_view> filter_candidates(std::span<const std::string_view> previous,
                                                std::span<const std::string_view> next) {
  if (previous.empty()) return {next.begin(), next.end()};
  if (next.empty()) return {previous.begin(), previous.end()};
  std::vector<std::string_view> kept;
  for (const auto name : previous) {
    if (std::find(next.begin(), next.end(), name) != next.end()) kept.push_back(name);
  }
  // Disjoint lists contradict each other, so the earlier strategy wins.
  if (kept.empty()) return {previous.begin(), previous.end()};
  return kept;
}

}  // namespace langscope
