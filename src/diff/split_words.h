#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace twinpane::diff {

namespace ascii_words {

// Word-break classes of the ASCII characters.
enum class Class : uint8_t {
  Other,
  CR,
  LF,
  Newline,
  Space,
  Letter,
  Numeric,
  ExtendNumLet,  // _
  MidLetter,     // :
  MidNum,        // , ;
  MidNumLetQ,    // . '
};

inline constexpr std::array<Class, 128> kClasses = [] {
  std::array<Class, 128> classes{};
  classes['\r'] = Class::CR;
  classes['\n'] = Class::LF;
  classes['\v'] = Class::Newline;
  classes['\f'] = Class::Newline;
  classes[' '] = Class::Space;
  for (char c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] = Class::Letter;
  for (char c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] = Class::Letter;
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] = Class::Numeric;
  classes['_'] = Class::ExtendNumLet;
  classes[':'] = Class::MidLetter;
  classes[','] = Class::MidNum;
  classes[';'] = Class::MidNum;
  classes['.'] = Class::MidNumLetQ;
  classes['\''] = Class::MidNumLetQ;
  return classes;
}();

inline Class class_of(char c) {
  return kClasses[static_cast<unsigned char>(c) & 0x7F];
}

// Whether the default rules keep `before` and `after` together, given the character before
// `before` and the one after `after` (Other where there is none). ASCII holds no Extend, Format,
// joiner, Hebrew, Katakana, regional indicator or pictograph, so only the rules for line ends,
// spaces, letters, digits and connectors can apply.
inline bool joined(Class before2, Class before, Class after, Class after2) {
  using enum Class;
  const auto letter_or_digit = [](Class k) { return k == Letter || k == Numeric; };
  if (letter_or_digit(before) && letter_or_digit(after)) return true;
  if (before == CR && after == LF) return true;
  if (before == CR || before == LF || before == Newline) return false;
  if (after == CR || after == LF || after == Newline) return false;
  if (before == Space && after == Space) return true;
  // A letter, a middle character, a letter.
  if (before == Letter && (after == MidLetter || after == MidNumLetQ) && after2 == Letter) {
    return true;
  }
  if ((before == MidLetter || before == MidNumLetQ) && after == Letter && before2 == Letter) {
    return true;
  }
  // A digit, a middle character, a digit.
  if (before == Numeric && (after == MidNum || after == MidNumLetQ) && after2 == Numeric) {
    return true;
  }
  if ((before == MidNum || before == MidNumLetQ) && after == Numeric && before2 == Numeric) {
    return true;
  }
  if (after == ExtendNumLet && (letter_or_digit(before) || before == ExtendNumLet)) return true;
  if (before == ExtendNumLet && letter_or_digit(after)) return true;
  return false;
}

}  // namespace ascii_words

inline bool is_ascii(std::string_view text) {
  uint8_t any_high = 0;
  for (const char c : text) any_high |= static_cast<uint8_t>(c);
  return any_high < 0x80;
}

// The cut of split_words for a line of plain ASCII from `from` on, which must be a boundary of
// the whole line's cut, handing each token to `emit` as it is found; `emit` answers whether to
// go on. One pass with a window of four characters, holding nothing per character, so that
// cutting a line of many megabytes costs no memory. A boundary depends only on the two
// characters either side of it, so the cut from a boundary on is the whole line's cut from there.
template <class Emit>
void cut_ascii_words_from(std::string_view line, size_t from, Emit&& emit) {
  using ascii_words::Class;
  using ascii_words::class_of;
  const size_t n = line.size();
  if (from >= n) return;
  Class before2 = from > 0 ? class_of(line[from - 1]) : Class::Other;
  Class before = class_of(line[from]);
  Class after = from + 1 < n ? class_of(line[from + 1]) : Class::Other;
  size_t start = from;
  for (size_t i = from + 1; i < n; ++i) {
    const Class after2 = i + 1 < n ? class_of(line[i + 1]) : Class::Other;
    if (!ascii_words::joined(before2, before, after, after2)) {
      if (!emit(line.substr(start, i - start))) return;
      start = i;
    }
    before2 = before;
    before = after;
    after = after2;
  }
  emit(line.substr(start));
}

// The whole cut of a line of plain ASCII (see cut_ascii_words_from).
template <class Emit>
void for_each_ascii_word(std::string_view line, Emit&& emit) {
  cut_ascii_words_from(line, 0, [&emit](std::string_view token) {
    emit(token);
    return true;
  });
}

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
