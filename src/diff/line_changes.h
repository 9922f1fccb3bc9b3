#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"
#include "diff/whitespace.h"

namespace twinpane::diff {

// Both match ratios (block lines and words) must reach this for a replaced block to get word
// emphasis; below it the block is shown as whole deleted and inserted lines.
inline constexpr float MIN_MATCH_RATIO = 0.5F;

enum class ChangeKind : uint8_t { Delete, Insert };

// A stretch of one line; pieces of a line, joined in order, give back the whole line.
struct Piece {
  bool emphasized;
  std::string_view text;
  bool operator==(const Piece&) const = default;
};

struct LineChange {
  ChangeKind kind;
  std::optional<size_t> old_line;  // Delete
  std::optional<size_t> new_line;  // Insert
  std::span<const Piece> pieces;   // never empty
};

// The changes of one operation. The pieces of all its lines live in one array owned here (a
// replaced block of many lines makes many small pieces, which should not cost an allocation
// each); the changes view into it, so the result moves but does not copy.
struct LineChanges {
  std::vector<LineChange> changes;
  std::vector<Piece> piece_store;

  LineChanges() = default;
  LineChanges(LineChanges&&) = default;
  LineChanges& operator=(LineChanges&&) = default;
  LineChanges(const LineChanges&) = delete;
  LineChanges& operator=(const LineChanges&) = delete;
};

// A replaced block whose two sides differ in more bytes than this (both sides together, not
// counting the bytes they share at their start and at their end) is shown in its plain form
// without cutting a word. Cutting, interning and diffing that many changed words takes longer
// than the word phase has, and holds every word, script entry and piece of the block at once;
// deciding by size gives the same answer on every run, where running out of time would not.
inline constexpr size_t WORD_DIFF_MAX_CHANGED_BYTES = size_t{1} << 20;

// The bytes the two sides of a replaced block share at their start and at their end, counted
// over the block's lines taken together. Both are 0 unless each side's lines lie one after
// another in one text (as split_lines gives them).
struct SharedEnds {
  size_t old_size = 0;  // bytes of the block's source lines
  size_t new_size = 0;  // bytes of its other-side lines
  size_t prefix = 0;
  size_t suffix = 0;  // prefix + suffix never exceeds the smaller side

  // The bytes of both sides outside the shared start and end.
  size_t changed() const { return old_size + new_size - 2 * (prefix + suffix); }
};

SharedEnds shared_ends(const std::vector<std::string_view>& old_lines,
                       const std::vector<std::string_view>& new_lines, const EditOp& op);

// The changes of a Replace with word emphasis, or nothing when the block or its words match too
// little and the block is shown in its plain form: every source line deleted, then every
// other-side line inserted, each as one plain piece. A block whose lines cannot even be cut into
// words before the deadline is shown in its plain form as well.
std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline);

// The same, given the block's shared ends as shared_ends finds them: words of the other side
// that lie inside the shared start or end are taken from the source side's cut instead of being
// cut and looked up again, which on a long line with a small change halves the work. The
// answer is the same. Under a `whitespace` choice other than Exact, the white space it leaves
// out is neither compared nor emphasized.
std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline,
                                         const SharedEnds& ends,
                                         Whitespace whitespace = Whitespace::Exact);

}  // namespace twinpane::diff
