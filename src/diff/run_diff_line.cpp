#include "diff/run_diff_line.h"

#include <algorithm>
#include <optional>

#include "diff/diff_request.h"
#include "diff/line_changes.h"
#include "diff/line_diff.h"
#include "diff/split_lines.h"

namespace twinpane::diff {

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Every byte but a continuation byte starts a code point; a four-byte lead starts one that
    // needs a surrogate pair.
    units += static_cast<size_t>((byte & 0xC0) != 0x80) + static_cast<size_t>(byte >= 0xF0);
  }
  return units;
}

namespace {

void add_line(std::vector<DiffSegment>& segments, uint64_t& first_diff_line, uint64_t line,
              std::span<const Piece> pieces) {
  first_diff_line = std::min(first_diff_line, line);
  uint64_t offset = 0;
  for (const Piece& piece : pieces) {
    const uint64_t length = utf16_length(piece.text);
    segments.push_back({line, offset, offset + length, piece.emphasized});
    offset += length;
  }
}

}  // namespace

LinePhase diff_line_lists(const std::vector<std::string_view>& source_lines,
                          const std::vector<std::string_view>& other_lines,
                          const DiffBudgets& budgets) {
  const uint64_t line_work_allowance =
      budgets.line_work_fixed +
      budgets.line_work_per_line * (source_lines.size() + other_lines.size());
  SearchWork line_work{line_work_allowance};
  const Deadline line_deadline(Clock::now() + budgets.line_budget, budgets.cancel, &line_work);
  LinePhase phase;
  // Under a whitespace choice the lines are compared in their form under it; the answer still
  // paints the lines as they are.
  phase.ops = budgets.map_line_ids
                  ? compute_line_diff(source_lines, other_lines, line_deadline,
                                      &phase.deadline_passed, budgets.whitespace)
                  : compute_line_diff_by_text(source_lines, other_lines, line_deadline,
                                              &phase.deadline_passed, budgets.whitespace);
  phase.work_spent = phase.deadline_passed && line_work.left == 0;
  phase.work_used = line_work_allowance - line_work.left;
  phase.cancelled = line_deadline.cancelled();
  return phase;
}

DiffResponse run_diff_line(std::string_view source, std::string_view other,
                           const DiffBudgets& budgets, DiffNotes* notes) {
  const Clock::time_point started = Clock::now();
  if (source == other) {
    // Identical texts have no changed line whatever the budgets; one comparison of the bytes
    // spares splitting and mapping a large file only to find that out.
    DiffResponse same;
    same.timed_out = is_slow_line_phase(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started));
    return same;
  }
  const std::vector<std::string_view> source_lines = split_lines(source);
  const std::vector<std::string_view> other_lines = split_lines(other);

  const LinePhase lines = diff_line_lists(source_lines, other_lines, budgets);
  const std::vector<EditOp>& ops = lines.ops;
  const auto line_phase = Clock::now() - started;

  DiffResponse response;
  // Every changed line gets at least one segment: reserving that many up front spares the
  // copies, and the twice-too-large lists, of growing a list of millions step by step.
  size_t source_changed = 0;
  size_t other_changed = 0;
  for (const EditOp& op : ops) {
    if (op.kind == EditKind::Equal) continue;
    source_changed += op.old_len;
    other_changed += op.new_len;
  }
  response.source_segments.reserve(source_changed);
  response.other_segments.reserve(other_changed);
  // Equal, Delete and Insert operations come out as whole unchanged or whole plain lines;
  // writing those directly spares building a change per line of a large file.
  const auto delete_lines = [&](const EditOp& op) {
    for (size_t i = 0; i < op.old_len; ++i) {
      const Piece whole{false, source_lines[op.old_start + i]};
      add_line(response.source_segments, response.source_first_diff_line, op.old_start + i,
               {&whole, 1});
    }
  };
  const auto insert_lines = [&](const EditOp& op) {
    for (size_t i = 0; i < op.new_len; ++i) {
      const Piece whole{false, other_lines[op.new_start + i]};
      add_line(response.other_segments, response.other_first_diff_line, op.new_start + i,
               {&whole, 1});
    }
  };

  std::chrono::nanoseconds word_time_used{0};
  size_t blocks_past_word_budget = 0;
  size_t blocks_too_large_for_words = 0;
  size_t blocks_past_word_deadline = 0;
  // A cancelled request's answer is never read: stop before the word phase.
  if (lines.cancelled) return response;
  for (const EditOp& op : ops) {
    switch (op.kind) {
      case EditKind::Equal:
        continue;
      case EditKind::Delete:
        delete_lines(op);
        continue;
      case EditKind::Insert:
        insert_lines(op);
        continue;
      case EditKind::Replace:
        break;
    }
    if (word_time_used >= budgets.word_phase_budget) {
      // The word phase has used its time: the block is shown in its plain form.
      ++blocks_past_word_budget;
      delete_lines(op);
      insert_lines(op);
      continue;
    }
    const SharedEnds ends = shared_ends(source_lines, other_lines, op);
    if (ends.changed() > budgets.word_block_max_changed_bytes) {
      ++blocks_too_large_for_words;
      delete_lines(op);
      insert_lines(op);
      continue;
    }
    const Clock::time_point block_started = Clock::now();
    const Deadline word_deadline(
        block_started + std::min(budgets.word_budget, budgets.word_phase_budget - word_time_used),
        budgets.cancel);
    if (word_deadline.cancelled()) return response;
    const std::optional<LineChanges> changes =
        word_emphasis(source_lines, other_lines, op, word_deadline, ends, budgets.whitespace);
    word_time_used += Clock::now() - block_started;
    // A block whose deadline passed was either left plain or cut more coarsely than a full
    // search would have.
    if (word_deadline.passed()) ++blocks_past_word_deadline;
    if (!changes) {
      // The plain form, written straight away like a deletion and an insertion: a block of a
      // million lines would otherwise first become a million changes.
      delete_lines(op);
      insert_lines(op);
      continue;
    }
    for (const LineChange& change : changes->changes) {
      if (change.kind == ChangeKind::Delete) {
        add_line(response.source_segments, response.source_first_diff_line, *change.old_line,
                 change.pieces);
      } else if (change.kind == ChangeKind::Insert) {
        add_line(response.other_segments, response.other_first_diff_line, *change.new_line,
                 change.pieces);
      }
    }
  }
  response.timed_out =
      is_slow_line_phase(std::chrono::duration_cast<std::chrono::nanoseconds>(line_phase));
  response.simplified =
      lines.deadline_passed || blocks_past_word_budget > 0 || blocks_past_word_deadline > 0;
  if (notes != nullptr) {
    notes->line_deadline_passed = lines.deadline_passed;
    notes->line_work_spent = lines.work_spent;
    notes->line_work_used = lines.work_used;
    notes->blocks_past_word_budget = blocks_past_word_budget;
    notes->blocks_too_large_for_words = blocks_too_large_for_words;
    notes->blocks_past_word_deadline = blocks_past_word_deadline;
  }
  return response;
}

DiffResponse run_diff_line(std::string_view source, std::string_view other) {
  return run_diff_line(source, other, DiffBudgets{});
}

}  // namespace twinpane::diff
