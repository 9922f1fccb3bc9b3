#pragma once

// Internal to the word emphasis of replaced blocks (line_changes.h), shared by its files:
// line_changes.cpp picks a strategy for each block, word_diff_full.cpp diffs a block word by
// word, word_diff_whitespace.cpp does so leaving out white space, word_diff_around_change.cpp
// diffs a long line around its change only. Here are the match rule they all apply, the timed
// loop over a block's lines the word diffs cut with, and the pieces they all build. Not for
// callers outside the engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"
#include "diff/line_changes.h"
#include "diff/whitespace.h"

namespace twinpane::diff::line_changes_detail {

// The rule for the plain form: a block matches well enough for word emphasis when the items
// matched, counted on both sides, are at least MIN_MATCH_RATIO of all its items. Applied to the
// block's line counts (as if the shorter side matched in full) before any word is cut, then to
// its words.
inline bool passes(size_t matched_twice, size_t total) {
  return static_cast<float>(matched_twice) / static_cast<float>(total) >= MIN_MATCH_RATIO;
}

inline bool is_line_break(char c) {
  return c == '\r' || c == '\n';
}

// Pieces of one side of a replaced block, in text order, each with its line within the block.
// The token script walks each side in order, so the pieces arrive grouped by line.
struct SidePieces {
  std::vector<Piece> pieces;
  std::vector<uint32_t> lines;

  void add(uint32_t line, bool emphasized, std::string_view text) {
    pieces.push_back({emphasized, text});
    lines.push_back(line);
  }

  // Adds a changed stretch of one line as emphasized pieces, cut so that line terminators inside
  // it are never emphasized.
  void add_cut_at_line_breaks(uint32_t line, std::string_view group) {
    size_t begin = 0;
    while (begin < group.size()) {
      const bool breaks = is_line_break(group[begin]);
      size_t stop = begin + 1;
      while (stop < group.size() && is_line_break(group[stop]) == breaks) ++stop;
      add(line, !breaks, group.substr(begin, stop - begin));
      begin = stop;
    }
  }
};

// Cuts the `count` lines of one side of a block in order, calling `cut_line(i)` for the line `i`
// of the block, which answers how many bytes it went through (a little more than the line for
// the bookkeeping). The clock is read after every 64 KiB or so, so that cutting a block of a
// million lines stops soon after the deadline. Answers false when the deadline passed before
// every line was cut.
template <class CutLine>
bool cut_lines_in_time(size_t count, Deadline deadline, CutLine&& cut_line) {
  size_t bytes_unchecked = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes_unchecked >= (size_t{1} << 16)) {
      bytes_unchecked = 0;
      if (deadline.passed()) return false;
    }
    bytes_unchecked += cut_line(i);
  }
  return true;
}

// Points every change at its pieces once the store no longer grows.
inline void attach_pieces(LineChanges& result, const std::vector<size_t>& piece_counts) {
  size_t at = 0;
  for (size_t i = 0; i < result.changes.size(); ++i) {
    result.changes[i].pieces =
        std::span<const Piece>(result.piece_store).subspan(at, piece_counts[i]);
    at += piece_counts[i];
  }
}

// The word emphasis of a Replace by diffing all the words of its lines, or nothing for the plain
// form. `ends` are the block's shared ends (shared_ends); the other side's words inside them
// are taken from the source side's cut instead of being cut again.
std::optional<LineChanges> full_word_emphasis(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              const EditOp& op, Deadline deadline,
                                              const SharedEnds& ends);

// The word emphasis of one ASCII line replaced by another that shares most of its bytes with it
// at the start and at the end: only the stretch around the change is cut into words and diffed,
// while the shared stretches left out are cut once, on the source side, to count how often the
// kept words occur in them. Uniqueness is counted over the whole lines, so the anchors are the
// whole diff's; the shared stretches come out as equal runs; and a change that compaction slides
// to the edge of the kept stretch (where the whole diff might slide it further) sends the block
// back to the full diff. The answer is the full diff's, or under a `choice` other than Exact that
// of word_emphasis_ignoring_whitespace. Answers false when this does not apply, else sets
// `result` (nothing for the plain form).
bool word_emphasis_around_change(std::string_view old_line, std::string_view new_line,
                                 const SharedEnds& ends, Deadline deadline,
                                 std::optional<LineChanges>& result, const EditOp& op,
                                 Whitespace choice = Whitespace::Exact);

// The word emphasis of a Replace when some white space does not count (word_diff_whitespace.cpp),
// or nothing for the plain form: the white space `choice` leaves out is neither compared nor
// emphasized.
std::optional<LineChanges> word_emphasis_ignoring_whitespace(
    const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
    const EditOp& op, Deadline deadline, Whitespace choice);

}  // namespace twinpane::diff::line_changes_detail
