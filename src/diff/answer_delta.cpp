/*
 * Computes what separates two answers and replays it on the earlier one, each side on its own.
 * Segments are grouped by line, and the two groupings are walked in step, in the earlier text's
 * numbering, to find the lines outside the edit that are painted differently. Those lines and the
 * edit's own range merge into stretches, which then take their segments from the later answer.
 * Replaying copies the segments between stretches and shifts their line numbers by a running sum.
 * Both directions rely on segments, and so stretches, ascending by line.
 */
#include "diff/answer_delta.h"

#include <algorithm>
#include <span>

namespace twinpane::diff {

namespace {

// The segments of one line, as a run of an answer's side.
struct LineRun {
  uint64_t line;
  std::span<const DiffSegment> segments;
};

// The spans point into `segments`, which must outlive the runs unchanged. A line without segments
// gets no run, and a line's segments must be adjacent to form one run.
std::vector<LineRun> runs_by_line(const std::vector<DiffSegment>& segments) {
  std::vector<LineRun> runs;
  size_t i = 0;
  while (i < segments.size()) {
    size_t j = i + 1;
    while (j < segments.size() && segments[j].line_number == segments[i].line_number) ++j;
    runs.push_back({segments[i].line_number, std::span(segments).subspan(i, j - i)});
    i = j;
  }
  return runs;
}

// Whether two lines are painted alike, wherever they stand.
bool painted_alike(std::span<const DiffSegment> a, std::span<const DiffSegment> b) {
  // The line number is left out because a moved line carries a different one. Runs of unequal
  // length differ, and two empty ones are equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DiffSegment& x, const DiffSegment& y) {
                      return x.index_start == y.index_start && x.index_end == y.index_end &&
                             x.emphasis == y.emphasis;
                    });
}

bool in_old(const LineEdit& edit, uint64_t line) {
  return edit.changed && line >= edit.start && line < edit.old_end;
}
bool in_new(const LineEdit& edit, uint64_t line) {
  return edit.changed && line >= edit.start && line < edit.new_end;
}
// A new line outside the edit, numbered as the earlier text numbers it.
uint64_t to_old(const LineEdit& edit, uint64_t new_line) {
  return !edit.changed || new_line < edit.start ? new_line : new_line - edit.new_end + edit.old_end;
}

// The previous answer's lines outside the edit whose segments differ in the new one, ascending.
std::vector<uint64_t> repainted_lines(const std::vector<LineRun>& before,
                                      const std::vector<LineRun>& after, const LineEdit& edit) {
  std::vector<uint64_t> lines;
  const std::span<const DiffSegment> none;
  size_t i = 0;
  size_t k = 0;
  for (;;) {
    while (i < before.size() && in_old(edit, before[i].line)) ++i;
    while (k < after.size() && in_new(edit, after[k].line)) ++k;
    if (i == before.size() && k == after.size()) return lines;
    // UINT64_MAX marks a used-up side, so the minimum below picks the other one.
    const uint64_t old_line = i < before.size() ? before[i].line : UINT64_MAX;
    const uint64_t moved_line = k < after.size() ? to_old(edit, after[k].line) : UINT64_MAX;
    const uint64_t line = std::min(old_line, moved_line);
    // A line painted in one answer only is compared with an empty run, and so counts as repainted.
    const auto was = old_line == line ? before[i++].segments : none;
    const auto now = moved_line == line ? after[k++].segments : none;
    if (!painted_alike(was, now)) lines.push_back(line);
  }
}

std::vector<LineStretch> side_delta(const std::vector<DiffSegment>& before,
                                    const std::vector<DiffSegment>& after, const LineEdit& edit) {
  const std::vector<uint64_t> repainted =
      repainted_lines(runs_by_line(before), runs_by_line(after), edit);
  std::vector<LineStretch> stretches;
  const auto add = [&](uint64_t from, uint64_t to, uint64_t lines) {
    if (!stretches.empty() && stretches.back().to == from) {
      stretches.back().to = to;
      stretches.back().lines += lines;
    } else if (to > from || lines > 0) {
      stretches.push_back({from, to, lines, {}});
    }
  };
  bool edit_added = !edit.changed;
  for (const uint64_t line : repainted) {
    // Repainted lines are never inside the edit, so the first one at or past old_end is where the
    // edit's stretch belongs to keep the order.
    if (!edit_added && line >= edit.old_end) {
      add(edit.start, edit.old_end, edit.new_end - edit.start);
      edit_added = true;
    }
    add(line, line + 1, 1);
  }
  if (!edit_added) add(edit.start, edit.old_end, edit.new_end - edit.start);

  // Each stretch's segments, numbered as the new answer numbers its lines.
  int64_t shift = 0;
  for (LineStretch& stretch : stretches) {
    const uint64_t from = stretch.from + shift;
    const auto by_line = [](const DiffSegment& s, uint64_t line) { return s.line_number < line; };
    const auto first = std::lower_bound(after.begin(), after.end(), from, by_line);
    const auto last = std::lower_bound(first, after.end(), from + stretch.lines, by_line);
    stretch.segments.assign(first, last);
    shift += static_cast<int64_t>(stretch.lines) - static_cast<int64_t>(stretch.to - stretch.from);
  }
  return stretches;
}

std::vector<DiffSegment> apply_side(const std::vector<DiffSegment>& before,
                                    const std::vector<LineStretch>& stretches) {
  std::vector<DiffSegment> out;
  out.reserve(before.size());
  int64_t shift = 0;
  size_t i = 0;
  const auto copy_until = [&](uint64_t line) {
    for (; i < before.size() && before[i].line_number < line; ++i) {
      DiffSegment s = before[i];
      s.line_number += shift;
      out.push_back(s);
    }
  };
  for (const LineStretch& stretch : stretches) {
    // Must run before `shift` takes in this stretch, since the lines ahead of it moved only by the
    // earlier ones.
    copy_until(stretch.from);
    while (i < before.size() && before[i].line_number < stretch.to) ++i;
    // Copied without a shift, being already in the new numbering.
    out.insert(out.end(), stretch.segments.begin(), stretch.segments.end());
    shift += static_cast<int64_t>(stretch.lines) - static_cast<int64_t>(stretch.to - stretch.from);
  }
  copy_until(UINT64_MAX);
  return out;
}

}  // namespace

AnswerDelta answer_delta(const DiffResponse& before, const DiffResponse& after,
                         const LineEdit& source_edit, const LineEdit& other_edit) {
  AnswerDelta delta;
  delta.source_changes = side_delta(before.source_segments, after.source_segments, source_edit);
  delta.source_first_diff_line = after.source_first_diff_line;
  delta.other_changes = side_delta(before.other_segments, after.other_segments, other_edit);
  delta.other_first_diff_line = after.other_first_diff_line;
  delta.timed_out = after.timed_out;
  delta.simplified = after.simplified;
  return delta;
}

LineEdit followed_by(const LineEdit& first, const LineEdit& second) {
  if (!first.changed) return second;
  if (!second.changed) return first;
  // The lines from `tail` on (numbered between the two edits) are after both.
  const size_t tail = std::max(first.new_end, second.old_end);
  return {true, std::min(first.start, second.start), tail - first.new_end + first.old_end,
          tail - second.old_end + second.new_end};
}

DiffResponse apply_answer_delta(const DiffResponse& before, const AnswerDelta& delta) {
  DiffResponse after;
  after.source_segments = apply_side(before.source_segments, delta.source_changes);
  after.source_first_diff_line = delta.source_first_diff_line;
  after.other_segments = apply_side(before.other_segments, delta.other_changes);
  after.other_first_diff_line = delta.other_first_diff_line;
  after.timed_out = delta.timed_out;
  after.simplified = delta.simplified;
  return after;
}

}  // namespace twinpane::diff
