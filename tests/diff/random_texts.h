#pragma once

#include <random>
#include <string>
#include <vector>

namespace twinpane::diff::testing {

// Random texts over a few line and word shapes, with CRLF, lone CR, astral characters and
// missing final terminators.
inline std::string random_text(std::mt19937& rng, int max_lines) {
  static const std::vector<std::string> words{
      "a", "b", "foo", "\U0001F600", "é", "中", " ", "  ", "\t", ";", "x1", "\u200D", "\u0301"};
  static const std::vector<std::string> ends{"\n", "\r\n", "\r", "\n"};
  std::uniform_int_distribution<int> line_count(0, max_lines);
  std::uniform_int_distribution<size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<size_t> end(0, ends.size() - 1);
  std::uniform_int_distribution<int> word_count(0, 5);
  std::string text;
  const int lines = line_count(rng);
  for (int i = 0; i < lines; ++i) {
    for (int w = word_count(rng); w > 0; --w) text += words[word(rng)];
    text += ends[end(rng)];
  }
  if (!text.empty() && rng() % 3 == 0) text.pop_back();
  return text;
}

}  // namespace twinpane::diff::testing
