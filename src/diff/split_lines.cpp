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
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Most texts hold no carriage return at all, so both terminators are searched with memchr and
  // the next carriage return is only looked up again once the scan has passed it.
  const char* next_cr = find_byte(begin, end, '\r');
  const char* start = begin;
  while (start < end) {
    if (next_cr < start) next_cr = find_byte(start, end, '\r');
    const char* next_lf = find_byte(start, end, '\n');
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
