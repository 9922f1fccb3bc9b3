#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"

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

// The changes of a Replace with word emphasis, or nothing when the block or its words match too
// little and the block is shown in its plain form: every source line deleted, then every
// other-side line inserted, each as one plain piece. A block whose lines cannot even be cut into
// words before the deadline is shown in its plain form as well.
std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline);

}  // namespace twinpane::diff
