// The large file pairs the window benchmarks and tests open.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace twinpane::bench {

// A source file of `lines` lines and a copy with one word changed every `change_every` lines,
// first on line `change_every / 2 + 1` (line 51 of the default 10,000-line pair, about 1% of
// the lines changed). The lines repeat every seven unless `numbered`: each then carries its own
// number, so that every line is unique, as in most real files. (Repeating lines leave the line
// diff no unique anchors, and on 100,000 lines its search runs into its deadline.)
inline void write_large_pair(const std::filesystem::path& source,
                             const std::filesystem::path& other, int lines = 10000,
                             int change_every = 100, bool numbered = false) {
  std::ofstream a(source);
  std::ofstream b(other);
  for (int i = 0; i < lines; ++i) {
    // Short lines, so that the changed word shows in the window without scrolling sideways.
    std::string rest = "(total, " + std::to_string(numbered ? i : i % 7) + ")\n";
    a << "total = step" << rest;
    b << "total = " << (i % change_every == change_every / 2 ? "stage" : "step") << rest;
  }
}

}  // namespace twinpane::bench
