/*
 * Counts lines from raw text by scanning for terminators, and counts changed lines by splitting
 * both texts, running the line search and summing the lengths of its non-equal operations.
 */
#include "diff/line_counts.h"

#include <algorithm>

#include "diff/split_lines.h"

namespace twinpane::diff {

size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  size_t ends = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A lone carriage return ends a line too; one before a line feed was counted at the feed.
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    // In "a\rb\r\n" the first return adds one to the single feed, giving 2; the second is skipped.
    if (at + 1 == text.size() || text[at + 1] != '\n') ++ends;
  }
  // The early return for empty text keeps back() valid here.
  const char last = text.back();
  return ends + (last == '\n' || last == '\r' ? 0 : 1);
}

LineCounts count_changed_lines(std::string_view source, std::string_view other,
                               const DiffBudgets& budgets) {
  if (source == other) return {};
  const std::vector<std::string_view> source_lines = split_lines(source);
  const std::vector<std::string_view> other_lines = split_lines(other);
  LineCounts counts;
  // Binding the loop to the member ops keeps the whole temporary result alive until the loop ends.
  for (const EditOp& op : diff_line_lists(source_lines, other_lines, budgets).ops) {
    if (op.kind == EditKind::Equal) continue;
    counts.removed += op.old_len;
    counts.added += op.new_len;
  }
  return counts;
}

}  // namespace twinpane::diff
