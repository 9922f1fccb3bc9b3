#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"
#include "diff/line_changes.h"
#include "diff/run_diff_line.h"
#include "diff/whitespace.h"

namespace twinpane::diff {

using namespace std::chrono_literals;

// Deadline of the line diff, counted from the moment both texts are split.
inline constexpr std::chrono::nanoseconds LINE_DIFF_BUDGET = 200ms;
// Deadline of the word diff of one operation, counted from when that operation is taken up.
inline constexpr std::chrono::nanoseconds WORD_DIFF_BUDGET = 200ms;
// Time the word diffs of one request may use together. Once used up, the replaced blocks left
// are shown as whole lines: a request with thousands of replaced blocks would otherwise take
// thousands of block budgets.
inline constexpr std::chrono::nanoseconds WORD_PHASE_BUDGET = 200ms;
// The line search's allowance of work (Myers diagonals visited), a fixed part plus a part per
// line of both sides. Past it, the rest is matched by the unique-line fallback at once instead of
// after the whole line budget: a search that needs many times its input's size in steps will
// not finish in time anyway. Ordinary edits need far less: 1% of 100k lines edited takes about a
// million steps against an allowance of five million, 10% of 10k lines the same against two and
// a half.
inline constexpr uint64_t LINE_SEARCH_WORK_FIXED = uint64_t{1} << 21;
inline constexpr uint64_t LINE_SEARCH_WORK_PER_LINE = 16;
// A line phase that lasts longer than this is reported as slow.
inline constexpr std::chrono::nanoseconds SLOW_DIFF_LIMIT = 150ms;

// The knobs of one diff request: its budgets and its whitespace choice. Tests pass budgets already
// spent or switch the id mapping off.
struct DiffBudgets {
  std::chrono::nanoseconds line_budget = LINE_DIFF_BUDGET;
  std::chrono::nanoseconds word_budget = WORD_DIFF_BUDGET;
  std::chrono::nanoseconds word_phase_budget = WORD_PHASE_BUDGET;
  bool map_line_ids = true;
  uint64_t line_work_fixed = LINE_SEARCH_WORK_FIXED;
  uint64_t line_work_per_line = LINE_SEARCH_WORK_PER_LINE;
  size_t word_block_max_changed_bytes = WORD_DIFF_MAX_CHANGED_BYTES;
  // Which white space may make lines, and words inside changed lines, differ.
  Whitespace whitespace = Whitespace::Exact;
  // Read at every deadline check; once set, the call returns early with an incomplete response
  // that its caller throws away.
  const std::atomic<bool>* cancel = nullptr;
};

// How a request went, for the benchmarks and tools; nothing of it reaches the page.
struct DiffNotes {
  // The line search reached its deadline (or used its allowance of work) and the rest of the lines
  // were matched by the fallback.
  bool line_deadline_passed = false;
  // The fallback took over because the line search used its allowance of work (rather than its
  // time).
  bool line_work_spent = false;
  // Search steps the line search took, against its allowance.
  uint64_t line_work_used = 0;
  // Replaced blocks shown as whole lines because the word phase had used its budget.
  size_t blocks_past_word_budget = 0;
  // Replaced blocks shown as whole lines without cutting their words because they differ in
  // more than WORD_DIFF_MAX_CHANGED_BYTES.
  size_t blocks_too_large_for_words = 0;
  // Replaced blocks whose word diff reached its deadline: shown plain, or with a coarser cut.
  size_t blocks_past_word_deadline = 0;
};

DiffResponse run_diff_line(std::string_view source, std::string_view other,
                           const DiffBudgets& budgets, DiffNotes* notes = nullptr);

// The line phase of a request (stages 2 to 7 of diff.h): the finished script of two line lists
// under the budgets' whitespace choice, within the line budget and the allowance of work.
struct LinePhase {
  std::vector<EditOp> ops;
  bool deadline_passed = false;  // the fallback matched what the search left open
  bool work_spent = false;       // ... because the allowance of work was used up
  uint64_t work_used = 0;
  bool cancelled = false;  // the caller's flag was set: `ops` is to be thrown away
};
LinePhase diff_line_lists(const std::vector<std::string_view>& source_lines,
                          const std::vector<std::string_view>& other_lines,
                          const DiffBudgets& budgets);

// Whether a line phase of this length is reported as slow: strictly longer than the limit.
inline bool is_slow_line_phase(std::chrono::nanoseconds line_phase) {
  return line_phase > SLOW_DIFF_LIMIT;
}

// Length of a UTF-8 text in UTF-16 code units: one per code point, two from U+10000 up.
size_t utf16_length(std::string_view text);

}  // namespace twinpane::diff
