#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twinpane::diff {

// Which white space may make two lines differ. White space is the ASCII set: space, tab,
// vertical tab, form feed, carriage return and line feed (a line's terminator included).
enum class Whitespace : uint8_t {
  Exact,      // every byte counts
  AtLineEnd,  // white space at the end of a line does not count ("eol")
  All,        // no white space counts ("all")
};

// The names the choices go by in requests and on the command line, in the enum's order.
inline constexpr std::array<std::string_view, 3> WHITESPACE_NAMES = {"exact", "eol", "all"};

inline std::optional<Whitespace> whitespace_from_name(std::string_view name) {
  for (size_t i = 0; i < WHITESPACE_NAMES.size(); ++i) {
    if (WHITESPACE_NAMES[i] == name) return static_cast<Whitespace>(i);
  }
  return std::nullopt;
}

inline bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The line without the white space at its end (its terminator included).
inline std::string_view without_trailing_space(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && is_space_byte(line[end - 1])) --end;
  return line.substr(0, end);
}

// The lines as the line diff compares them by text under `choice` (below its id threshold, and
// as the reference its ids must match): each line's text with the white space that does not
// count taken out, so that lines equal under the choice are equal texts. The views
// point into the lines themselves under Exact and AtLineEnd (where a line needs only trimming),
// and under All into `store`, which this allocates and which must outlive them.
void comparable_lines(const std::vector<std::string_view>& lines, Whitespace choice,
                      std::unique_ptr<char[]>& store, std::vector<std::string_view>& out);

// The form of a line under All without copying it: a hash of its bytes other than white space
// (equal for lines equal under All; not hash_bytes of the copy), and the comparison itself. The
// line ids of a large text come from these, so that no line is copied.
uint64_t hash_without_space(std::string_view line);
bool same_without_space(std::string_view a, std::string_view b);

}  // namespace twinpane::diff
