#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace twinpane::diff {

// One highlighted stretch of one changed line. Offsets count UTF-16 code units from the start of
// the line (what the page's editor counts in); line numbers count from 0.
struct DiffSegment {
  uint64_t line_number;
  uint64_t index_start;
  uint64_t index_end;
  bool emphasis;  // a stretch of changed words inside a changed line

  bool operator==(const DiffSegment&) const = default;
};

// The first-difference value of a side without segments.
inline constexpr uint64_t NO_DIFF_LINE = UINT64_MAX;

struct DiffResponse {
  std::vector<DiffSegment> source_segments;
  uint64_t source_first_diff_line = NO_DIFF_LINE;
  std::vector<DiffSegment> other_segments;
  uint64_t other_first_diff_line = NO_DIFF_LINE;
  bool timed_out = false;  // the line diff took longer than SLOW_DIFF_LIMIT
  // The answer is coarser than a full search would give: the line search reached its deadline or
  // its allowance of work and the fallback matched the rest, or a replaced block was left without
  // its word emphasis (or with a coarser one) because a word budget ran out. A block plain by a
  // fixed rule (too large, matching too little) is not a simplification.
  bool simplified = false;

  bool operator==(const DiffResponse&) const = default;
};

// Diffs the source text (old side) against the other text (new side), both UTF-8, and returns
// the segments to paint on each side. Every changed line is tiled by its segments, terminator
// included. Cannot fail; slow inputs get a coarser answer within the time budgets. Pure and
// safe to call from any thread.
DiffResponse run_diff_line(std::string_view source, std::string_view other);

}  // namespace twinpane::diff
