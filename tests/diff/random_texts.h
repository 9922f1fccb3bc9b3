#pragma once

#include <algorithm>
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

// A text of code-like lines: most carry a number of their own (unique), some repeat ("}",
// blank lines, a common statement), a few end in CRLF.
inline std::string code_text(std::mt19937& rng, int lines) {
  static const std::vector<std::string> repeated{"}\n", "\n", "  return x;\n", "  x += 1;\r\n"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (rng() % 4 == 0) {
      text += repeated[rng() % repeated.size()];
    } else {
      text += "  call(" + std::to_string(rng() % 100000) + ", total);\n";
    }
  }
  return text;
}

// Line starts of a text, cut at line feeds (enough to pick places for edits).
inline std::vector<size_t> line_starts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

inline size_t some_line_start(std::mt19937& rng, const std::string& text) {
  const std::vector<size_t> starts = line_starts(text);
  return starts[rng() % starts.size()];
}

// One edit of the kinds a reader makes: typing, deleting lines, pasting a block, several
// cursors at once, duplicating a line, copying the other side's text over a stretch (which
// removes changes and joins those around it).
inline void edit(std::mt19937& rng, std::string& text, const std::string& twin) {
  static const std::vector<std::string> typed{";",  "a",    " ", "\t",         "\n",
                                              "\r", "\r\n", "é", "\U0001F600", "x1"};
  const auto at = [&](const std::string& t) {
    return t.empty() ? size_t{0} : rng() % (t.size() + 1);
  };
  switch (rng() % 7) {
    case 0:  // a keystroke
      text.insert(at(text), typed[rng() % typed.size()]);
      break;
    case 1: {  // lines deleted
      const size_t from = some_line_start(rng, text);
      const size_t to = std::min(text.size(), from + rng() % 80);
      text.erase(from, to - from);
      break;
    }
    case 2: {  // a block pasted from either side
      const std::string& from_text = rng() % 2 == 0 ? text : twin;
      const size_t from = at(from_text);
      const std::string block = from_text.substr(from, rng() % 200);
      text.insert(some_line_start(rng, text), block);
      break;
    }
    case 3: {  // several cursors typing the same thing
      const std::string key = typed[rng() % typed.size()];
      std::vector<size_t> places;
      for (int i = 0; i < 3; ++i) places.push_back(at(text));
      std::sort(places.rbegin(), places.rend());
      for (const size_t p : places) text.insert(p, key);
      break;
    }
    case 4: {  // a line duplicated somewhere else
      const std::vector<size_t> starts = line_starts(text);
      if (starts.size() < 2) break;
      const size_t k = rng() % (starts.size() - 1);
      const std::string line = text.substr(starts[k], starts[k + 1] - starts[k]);
      text.insert(starts[rng() % starts.size()], line);
      break;
    }
    case 5: {  // a stretch made equal to the other side's
      const size_t from = std::min(at(text), twin.size());
      const size_t len = rng() % 300;
      text = text.substr(0, from) + twin.substr(from, len) +
             text.substr(std::min(text.size(), from + len));
      break;
    }
    default: {  // a line typed over
      const std::vector<size_t> starts = line_starts(text);
      if (starts.size() < 2) break;
      const size_t k = rng() % (starts.size() - 1);
      text.replace(starts[k], starts[k + 1] - starts[k],
                   "  call(" + std::to_string(rng() % 50) + ");\n");
      break;
    }
  }
}

}  // namespace twinpane::diff::testing
