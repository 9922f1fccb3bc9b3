#include "diff/answer_delta.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_request.h"
#include "diff/kept_diff.h"
#include "diff/split_lines.h"
#include "random_texts.h"

namespace twinpane::diff {
namespace {

DiffBudgets unbounded(Whitespace choice) {
  DiffBudgets budgets;
  budgets.line_budget = budgets.word_budget = budgets.word_phase_budget = std::chrono::hours(1);
  budgets.line_work_fixed = UINT64_MAX / 2;
  budgets.line_work_per_line = 0;
  budgets.whitespace = choice;
  return budgets;
}

// Stretches ascend and keep apart (touching ones are joined), and each carries only segments of
// the lines that replace it.
void expect_well_formed(const std::vector<LineStretch>& stretches) {
  int64_t shift = 0;
  for (size_t i = 0; i < stretches.size(); ++i) {
    const LineStretch& s = stretches[i];
    ASSERT_LE(s.from, s.to);
    if (i > 0) {
      ASSERT_LT(stretches[i - 1].to, s.from);
    }
    for (const DiffSegment& segment : s.segments) {
      ASSERT_GE(segment.line_number, s.from + shift);
      ASSERT_LT(segment.line_number, s.from + shift + s.lines);
    }
    shift += static_cast<int64_t>(s.lines) - static_cast<int64_t>(s.to - s.from);
  }
}

// Every line the texts changed lies in a stretch, on both sides of it: the page maps what it
// shows through the edits, and repaints only the stretches. (Any edit would give a delta whose
// application is right; only the true one keeps the page's own mapping right.)
void expect_edit_covered(const std::vector<LineStretch>& stretches, std::string_view before,
                         std::string_view after) {
  const std::vector<std::string_view> old_lines = split_lines(before);
  const std::vector<std::string_view> new_lines = split_lines(after);
  size_t prefix = 0;
  while (prefix < old_lines.size() && prefix < new_lines.size() &&
         old_lines[prefix] == new_lines[prefix]) {
    ++prefix;
  }
  size_t suffix = 0;
  while (suffix < std::min(old_lines.size(), new_lines.size()) - prefix &&
         old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
    ++suffix;
  }
  int64_t shift = 0;
  size_t old_covered = prefix;
  size_t new_covered = prefix;
  for (const LineStretch& s : stretches) {
    if (s.from <= old_covered) old_covered = std::max<size_t>(old_covered, s.to);
    if (s.from + shift <= new_covered) {
      new_covered = std::max<size_t>(new_covered, s.from + shift + s.lines);
    }
    shift += static_cast<int64_t>(s.lines) - static_cast<int64_t>(s.to - s.from);
  }
  EXPECT_GE(old_covered, old_lines.size() - suffix);
  EXPECT_GE(new_covered, new_lines.size() - suffix);
}

// Edit sequences as a reader makes them, every measured answer sent as the change from the last
// one sent: applied to that answer, it gives the new answer exactly. Some answers are thrown
// away (a newer edit superseded them), and the next is based on the one before them, through
// their edits and its own.
TEST(AnswerDeltaProperties, TheDeltaAppliedToThePreviousAnswerIsTheAnswer) {
  std::mt19937 rng(29);
  constexpr Whitespace kChoices[] = {Whitespace::Exact, Whitespace::AtLineEnd, Whitespace::All};
  int steps = 0;
  int deltas = 0;
  for (int sequence = 0; sequence < 300; ++sequence) {
    const bool medium = sequence % 3 == 2;
    std::string source = medium ? testing::code_text(rng, 200 + static_cast<int>(rng() % 600))
                                : testing::random_text(rng, 12);
    std::string other = medium ? source : testing::random_text(rng, 12);
    for (int i = 0; i < 5; ++i) testing::edit(rng, other, source);
    Whitespace choice = kChoices[sequence % 3];
    KeptDiff kept;
    DiffResponse previous;
    std::string previous_source;
    std::string previous_other;
    bool previous_kept = false;
    std::optional<std::array<LineEdit, 2>> since;  // the edits of answers thrown away
    for (int step = 0; step < 20; ++step) {
      const unsigned kind = rng() % 16;
      if (kind == 0) {
        choice = kChoices[rng() % 3];
      } else if (kind == 1) {
        other = source;  // every change gone: an answer with no segments, then new ones
      } else if (kind % 2 == 0) {
        testing::edit(rng, source, other);
      } else {
        testing::edit(rng, other, source);
      }
      const DiffResponse answer = kept.diff(source, other, unbounded(choice));
      const KeptDiffReport report = kept.last_report();
      ++steps;
      std::array<LineEdit, 2> edits{report.edits[0], report.edits[1]};
      if (since) edits = {followed_by((*since)[0], edits[0]), followed_by((*since)[1], edits[1])};
      if (previous_kept && report.edits_measured && rng() % 4 == 0) {
        since = edits;
        continue;
      }
      since.reset();
      if (previous_kept && report.edits_measured) {
        const AnswerDelta delta = answer_delta(previous, answer, edits[0], edits[1]);
        ASSERT_NO_FATAL_FAILURE(expect_well_formed(delta.source_changes));
        ASSERT_NO_FATAL_FAILURE(expect_well_formed(delta.other_changes));
        expect_edit_covered(delta.source_changes, previous_source, source);
        expect_edit_covered(delta.other_changes, previous_other, other);
        ASSERT_EQ(apply_answer_delta(previous, delta), answer)
            << "sequence " << sequence << " step " << step << "\n"
            << ::testing::PrintToString(source) << "\nvs\n"
            << ::testing::PrintToString(other);
        ++deltas;
      }
      previous = answer;
      previous_source = source;
      previous_other = other;
      previous_kept = report.texts_kept;
    }
  }
  // Most steps must be checked as deltas for the property to mean something.
  EXPECT_GT(deltas, steps / 2) << deltas << " of " << steps;
}

std::string numbered(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string with(std::string text, const std::string& was, const std::string& now) {
  return text.replace(text.find(was), was.size(), now);
}

// {from, to, lines} of each stretch of one side.
using Shape = std::vector<std::array<uint64_t, 3>>;
Shape shape(const std::vector<LineStretch>& stretches) {
  Shape out;
  for (const LineStretch& s : stretches) out.push_back({s.from, s.to, s.lines});
  return out;
}

// A delta carries the lines an edit touched, and the lines whose painting it changed, not the
// rest of a long answer: a text of 1000 lines with changes far below at lines 500 and 900.
TEST(AnswerDelta, CarriesOnlyTheLinesTheEditRepainted) {
  const std::string source = numbered(1000);
  const std::string other =
      with(with(source, "line 900\n", "line 900 changed\n"), "line 500\n", "line 500 changed\n");
  struct Case {
    const char* name;
    std::string edited_other;
    Shape source_shape;
    Shape other_shape;
  };
  const std::vector<Case> cases{
      {"typing in an equal line",
       with(other, "line 10\n", "line 10x\n"),
       {{10, 11, 1}},
       {{10, 11, 1}}},
      {"a line added above the change",
       with(other, "line 10\n", "line 10\nnew\n"),
       {},
       {{11, 12, 2}}},
      {"the change typed over again",
       with(other, "900 changed", "900 changes"),
       {},
       {{900, 901, 1}}},
      {"a change undone", with(other, "900 changed", "900"), {{900, 901, 1}}, {{900, 901, 1}}},
  };
  for (const Case& c : cases) {
    KeptDiff kept;
    const DiffResponse before = kept.diff(source, other, unbounded(Whitespace::Exact));
    const DiffResponse after = kept.diff(source, c.edited_other, unbounded(Whitespace::Exact));
    const KeptDiffReport report = kept.last_report();
    ASSERT_TRUE(report.edits_measured) << c.name;
    const AnswerDelta delta = answer_delta(before, after, report.edits[0], report.edits[1]);
    EXPECT_EQ(shape(delta.source_changes), c.source_shape) << c.name;
    EXPECT_EQ(shape(delta.other_changes), c.other_shape) << c.name;
    EXPECT_EQ(apply_answer_delta(before, delta), after) << c.name;
  }
}

}  // namespace
}  // namespace twinpane::diff
