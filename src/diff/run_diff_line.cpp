#include "diff/run_diff_line.h"

#include <algorithm>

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

DiffResponse run_diff_line(std::string_view source, std::string_view other,
                           const DiffBudgets& budgets) {
  const Clock::time_point started = Clock::now();
  const std::vector<std::string_view> source_lines = split_lines(source);
  const std::vector<std::string_view> other_lines = split_lines(other);

  const Deadline line_deadline(Clock::now() + budgets.line_budget, budgets.cancel);
  const std::vector<EditOp> ops =
      budgets.map_line_ids ? compute_line_diff(source_lines, other_lines, line_deadline)
                           : compute_line_diff_by_text(source_lines, other_lines, line_deadline);
  const auto line_phase = Clock::now() - started;

  DiffResponse response;
  if (line_deadline.cancelled()) return response;
  for (const EditOp& op : ops) {
    // Equal, Delete and Insert operations come out as whole unchanged or whole plain lines;
    // writing those directly spares building a change per line of a large file.
    switch (op.kind) {
      case EditKind::Equal:
        continue;
      case EditKind::Delete:
        for (size_t i = 0; i < op.old_len; ++i) {
          const Piece whole{false, source_lines[op.old_start + i]};
          add_line(response.source_segments, response.source_first_diff_line, op.old_start + i,
                   {&whole, 1});
        }
        continue;
      case EditKind::Insert:
        for (size_t i = 0; i < op.new_len; ++i) {
          const Piece whole{false, other_lines[op.new_start + i]};
          add_line(response.other_segments, response.other_first_diff_line, op.new_start + i,
                   {&whole, 1});
        }
        continue;
      case EditKind::Replace:
        break;
    }
    const Deadline word_deadline(Clock::now() + budgets.word_budget, budgets.cancel);
    if (word_deadline.cancelled()) return response;
    const LineChanges changes = line_changes(source_lines, other_lines, op, word_deadline);
    for (const LineChange& change : changes.changes) {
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
  return response;
}

DiffResponse run_diff_line(std::string_view source, std::string_view other) {
  return run_diff_line(source, other, DiffBudgets{});
}

}  // namespace twinpane::diff
