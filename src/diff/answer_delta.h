#pragma once

// What changed from one answer to the next, for a page that holds the previous one. After a
// keystroke in a long text most of an answer is what the page already has, moved by the lines
// the edit added or removed; sending and repainting all of it costs the page far more than the
// diff cost the core. An answer delta lists, per side and in line order, the stretches of lines
// whose segments the page must replace: each as the previous answer's lines [from, to) and the
// segments of the `lines` lines that take their place. Every other line keeps its segments,
// renumbered by the lines the stretches before it added or removed.
//
// A stretch covers every line the text edit replaced (its segments may be the same, but the
// lines are new) and every line outside it whose segments differ; neighbouring stretches are
// joined. Pure: no state, any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diff/run_diff_line.h"

namespace twinpane::diff {

// The lines of one side that an edit replaced between the texts of two answers: the earlier
// text's lines [start, old_end) are the later text's lines [start, new_end). `changed` false: the
// side's text is the same.
struct LineEdit {
  bool changed = false;
  size_t start = 0;
  size_t old_end = 0;
  size_t new_end = 0;
};

// Lines [from, to) of the previous answer, replaced by `lines` lines whose segments are
// `segments` (numbered as the new answer numbers its lines).
struct LineStretch {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t lines = 0;
  std::vector<DiffSegment> segments;

  bool operator==(const LineStretch&) const = default;
};

struct AnswerDelta {
  std::vector<LineStretch> source_changes;
  uint64_t source_first_diff_line = NO_DIFF_LINE;
  std::vector<LineStretch> other_changes;
  uint64_t other_first_diff_line = NO_DIFF_LINE;
  bool timed_out = false;
  bool simplified = false;

  bool operator==(const AnswerDelta&) const = default;
};

// The delta that turns `before` into `after`, whose texts differ from `before`'s by `source_edit`
// and `other_edit`. Work in the number of segments of both answers, not in lines.
AnswerDelta answer_delta(const DiffResponse& before, const DiffResponse& after,
                         const LineEdit& source_edit, const LineEdit& other_edit);

// One edit after the other as one edit: `second` numbers its lines as `first` leaves them.
LineEdit followed_by(const LineEdit& first, const LineEdit& second);

// `before` with the delta applied: the answer the delta was made from.
DiffResponse apply_answer_delta(const DiffResponse& before, const AnswerDelta& delta);

}  // namespace twinpane::diff
