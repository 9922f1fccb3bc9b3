#include "diff/split_lines.h"

#include <algorithm>
#include <cstring>

namespace twinpane::diff {

namespace {

const char* find_byte(const char* from, const char* end, char byte) {
  const void* found = std::memchr(from, byte, static_cast<size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Sized once: growing the list of a million lines step by step copies it many times over.
  // Every line but the last ends in a line feed or a carriage return, so their count bounds the
  // number of lines (twice over for CRLF; the pages never written cost no memory).
  lines.reserve(static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                                  [](char c) { return c == '\n' || c == '\r'; })) +
                1);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Both terminators are searched with memchr, and each is only looked up again once the scan
  // has passed the one found before: one pass over the text whatever its line ends. (Searching
  // for the next line feed from every line start would cross a whole text of lone carriage
  // returns once per line.)
  const char* next_cr = find_byte(begin, end, '\r');
  const char* next_lf = find_byte(begin, end, '\n');
  const char* start = begin;
  while (start < end) {
    if (next_cr < start) next_cr = find_byte(start, end, '\r');
    if (next_lf < start) next_lf = find_byte(start, end, '\n');
    const char* stop;
    if (next_cr < next_lf) {
      stop = (next_cr + 1 < end && next_cr[1] == '\n') ? next_cr + 2 : next_cr + 1;
    } else if (next_lf < end) {
      stop = next_lf + 1;
    } else {
      stop = end;
    }
    lines.emplace_back(start, static_cast<size_t>(stop - start));
    start = stop;
  }
  return lines;
}

}  // namespace twinpane::diff
