// Word emphasis of a replaced block: the driver. It measures the bytes the block's two sides
// share at their start and end (which the caller also uses to refuse oversized blocks), shows a
// lopsided block plain at once, and hands the rest to one of two strategies. One ASCII line
// replaced by one other goes first to the diff around the change (word_diff_around_change.cpp),
// which declines when the lines share too little for it to gain or when it cannot promise the
// full answer; what it declines, and every other block, goes to the full word diff
// (word_diff_full.cpp). Both give the same answer; the first skips the words far from the change.
// When some white space does not count, the diff around the change leaves it out as well, and
// what it declines goes to the word diff that leaves it out (word_diff_whitespace.cpp).

#include "diff/line_changes.h"

#include <algorithm>
#include <cstring>

#include "diff/line_changes_detail.h"
#include "diff/split_words.h"

namespace twinpane::diff {

using line_changes_detail::is_line_break;
using line_changes_detail::passes;

namespace {

// A block's lines as one text, or nothing when they are not cut from one text as split_lines
// cuts it: one after another in memory, none empty, each but the last ending in a terminator
// (a carriage return not followed by a line feed on the next line). Only then do the lines of
// the two sides follow from the bytes they share, which copying shared words relies on.
std::optional<std::string_view> block_text(const std::vector<std::string_view>& lines, size_t start,
                                           size_t count) {
  if (count == 0) return std::string_view{};
  const char* const begin = lines[start].data();
  const char* end = begin;
  for (size_t i = start; i < start + count; ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line.data() != end) return std::nullopt;
    if (i + 1 < start + count &&
        (!is_line_break(line.back()) || (line.back() == '\r' && lines[i + 1].front() == '\n'))) {
      return std::nullopt;
    }
    end += line.size();
  }
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Eight bytes at a time until they differ, then byte by byte.
size_t common_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (std::memcmp(a.data() + i, b.data() + i, 8) != 0) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  const char* const a_end = a.data() + a.size();
  const char* const b_end = b.data() + b.size();
  size_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    if (std::memcmp(a_end - i - 8, b_end - i - 8, 8) != 0) break;
  }
  while (i < limit &&
         a_end[-1 - static_cast<ptrdiff_t>(i)] == b_end[-1 - static_cast<ptrdiff_t>(i)]) {
    ++i;
  }
  return i;
}

}  // namespace

SharedEnds shared_ends(const std::vector<std::string_view>& old_lines,
                       const std::vector<std::string_view>& new_lines, const EditOp& op) {
  SharedEnds ends;
  const std::optional<std::string_view> old_text = block_text(old_lines, op.old_start, op.old_len);
  const std::optional<std::string_view> new_text = block_text(new_lines, op.new_start, op.new_len);
  for (size_t i = 0; i < op.old_len; ++i) ends.old_size += old_lines[op.old_start + i].size();
  for (size_t i = 0; i < op.new_len; ++i) ends.new_size += new_lines[op.new_start + i].size();
  if (!old_text || !new_text) return ends;
  ends.prefix = common_prefix(*old_text, *new_text);
  ends.suffix = common_suffix(*old_text, *new_text,
                              std::min(old_text->size(), new_text->size()) - ends.prefix);
  return ends;
}

std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline) {
  return word_emphasis(old_lines, new_lines, op, deadline, shared_ends(old_lines, new_lines, op));
}

std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline,
                                         const SharedEnds& ends, Whitespace whitespace) {
  // A lopsided block is shown whole before any word is cut.
  if (!passes(2 * std::min(op.old_len, op.new_len), op.old_len + op.new_len)) {
    return std::nullopt;
  }
  if (op.old_len == 1 && op.new_len == 1 && ends.prefix + ends.suffix > 0) {
    const std::string_view old_line = old_lines[op.old_start];
    const std::string_view new_line = new_lines[op.new_start];
    std::optional<LineChanges> around_change;
    if (is_ascii(old_line) && is_ascii(new_line) &&
        line_changes_detail::word_emphasis_around_change(old_line, new_line, ends, deadline,
                                                         around_change, op, whitespace)) {
      return around_change;
    }
  }
  if (whitespace != Whitespace::Exact) {
    return line_changes_detail::word_emphasis_ignoring_whitespace(old_lines, new_lines, op,
                                                                  deadline, whitespace);
  }
  return line_changes_detail::full_word_emphasis(old_lines, new_lines, op, deadline, ends);
}

}  // namespace twinpane::diff
