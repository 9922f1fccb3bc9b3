#pragma once

#include <string_view>
#include <vector>

namespace twinpane::diff {

// Cuts one line at every word boundary of the default Unicode word-boundary rules (UAX #29) and
// appends the pieces to `tokens`: words and numbers, single punctuation marks, runs of spaces, a
// line terminator, emoji sequences. Joined in order the tokens give back the line.
void split_words(std::string_view line, std::vector<std::string_view>& tokens);

// The same cut made by the Unicode rule engine for any line. split_words takes a shortcut for
// lines of plain ASCII, where only a handful of the rules can apply; this is the reference it
// must agree with.
void split_words_by_rules(std::string_view line, std::vector<std::string_view>& tokens);

inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> tokens;
  split_words(line, tokens);
  return tokens;
}

}  // namespace twinpane::diff
