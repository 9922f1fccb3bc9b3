/*
 * Feeds a KeptDiff successive versions of a pair of texts and checks its answers against
 * run_diff_line, which works from the two texts alone. A KeptDiff carries state from call to call,
 * so no two tests share one and the order of calls matters: the first diff fills it, and a later
 * one after an edit shows what was reused. How much was reused is read from last_report() straight
 * after the diff in question.
 */
#include "diff/kept_diff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "diff/diff_request.h"
#include "random_texts.h"

using twinpane::diff::testing::code_text;
using twinpane::diff::testing::edit;

namespace twinpane::diff {
namespace {

// No budget can cut a search short: the answers a kept diff must equal.
DiffBudgets unbounded(Whitespace choice = Whitespace::Exact) {
  DiffBudgets budgets;
  budgets.line_budget = budgets.word_budget = budgets.word_phase_budget = std::chrono::hours(1);
  // Half of the 64-bit maximum can still be added to without wrapping round to a small allowance.
  budgets.line_work_fixed = UINT64_MAX / 2;
  budgets.line_work_per_line = 0;
  budgets.whitespace = choice;
  return budgets;
}

// The answer of a full run, timed_out aside (it reports each run's own time).
DiffResponse fresh(const std::string& source, const std::string& other, const DiffBudgets& b) {
  DiffResponse r = run_diff_line(source, other, b);
  r.timed_out = false;
  return r;
}

// Clears timed_out as fresh does, so that == compares the rest of the two answers. The call also
// changes kept, so each use is one more step in that object's history.
DiffResponse kept_answer(KeptDiff& kept, const std::string& source, const std::string& other,
                         const DiffBudgets& b) {
  DiffResponse r = kept.diff(source, other, b);
  r.timed_out = false;
  return r;
}

// Thousands of edit sequences, each answer checked against a full run of the same texts.
TEST(KeptDiffProperties, EveryAnswerIsTheFullRunsAnswer) {
  std::mt19937 rng(17);
  constexpr Whitespace kChoices[] = {Whitespace::Exact, Whitespace::AtLineEnd, Whitespace::All};
  // The answers must come from the kept parts often enough for the check to mean something.
  int answers = 0;
  int searched_locally = 0;
  for (int sequence = 0; sequence < 400; ++sequence) {
    // Sequences 3, 7, 11 and so on start from two equal texts of 300 to 1199 lines, the others
    // from two unrelated ones of at most 12. Since 4 and 3 share no factor, the longer texts meet
    // all three whitespace choices.
    const bool medium = sequence % 4 == 3;
    std::string source = medium ? code_text(rng, 300 + static_cast<int>(rng() % 900))
                                : testing::random_text(rng, 12);
    std::string other = source;
    if (!medium) other = testing::random_text(rng, 12);
    for (int i = 0; i < 5; ++i) edit(rng, other, source);
    Whitespace choice = kChoices[sequence % 3];
    KeptDiff kept;
    std::vector<std::pair<std::string, std::string>> history;
    for (int step = 0; step < 25; ++step) {
      // Stored before the step changes anything, so the undo below has at least one pair to pick.
      // At step 0 that pair is the current one, and the texts stay as they are.
      history.emplace_back(source, other);
      // Of the 20 kinds, 0 undoes, 1 redraws only the whitespace choice and 2 edits both sides. Of
      // the rest, the 8 even ones edit the source and the 9 odd ones the other side.
      const unsigned kind = rng() % 20;
      if (kind == 0) {
        // Undo: back to an earlier pair.
        std::tie(source, other) = history[rng() % history.size()];
      } else if (kind == 1) {
        choice = kChoices[rng() % 3];
      } else if (kind == 2) {
        edit(rng, source, other);
        edit(rng, other, source);
      } else if (kind % 2 == 0) {
        edit(rng, source, other);
      } else {
        edit(rng, other, source);
      }
      const DiffBudgets budgets = unbounded(choice);
      ASSERT_EQ(kept_answer(kept, source, other, budgets), fresh(source, other, budgets))
          << "sequence " << sequence << " step " << step << "\n"
          << ::testing::PrintToString(source) << "\nvs\n"
          << ::testing::PrintToString(other);
      ++answers;
      const KeptDiffReport report = kept.last_report();
      if (!report.started_afresh && !report.anchors_searched_whole) ++searched_locally;
    }
  }
  // 400 sequences of 25 steps give 10000 answers, so more than 3333 must have kept their anchors.
  EXPECT_GT(searched_locally, answers / 3) << searched_locally << " of " << answers;
}

// What each kind of edit may reuse. Every answer is also checked against a full run.
struct Case {
  const char* name;
  std::string source;
  std::string other;
  std::string edited_source;
  std::string edited_other;
  Whitespace choice;
  Whitespace edited_choice;
  bool afresh;           // nothing reused
  bool anchors_whole;    // the anchors searched over every line again
  size_t max_stretches;  // stretches between anchors searched again, at most
};

// Writes the lines from up to but not including to. An empty changed_at equals no number, so by
// default no line is marked.
std::string numbered(int from, int to, const std::string& changed_at = "") {
  std::string text;
  for (int i = from; i < to; ++i) {
    text +=
        "line " + std::to_string(i) + (changed_at == std::to_string(i) ? " changed" : "") + "\n";
  }
  return text;
}

std::string with(std::string text, const std::string& was, const std::string& now) {
  return text.replace(text.find(was), was.size(), now);
}

TEST(KeptDiff, ReusesWhatTheEditCannotChange) {
  const std::string base = numbered(0, 200);
  const std::string edited = numbered(0, 100, "50") + numbered(100, 200);  // line 50 changed
  const std::vector<Case> cases{
      {"a key typed in an equal line", base, edited, base,
       with(edited, "line 120\n", "line 120;\n"), Whitespace::Exact, Whitespace::Exact, false,
       false, 2},
      {"a line typed that repeats a unique line far away", base, edited, base, edited + "line 3\n",
       Whitespace::Exact, Whitespace::Exact, false, false, 6},
      {"one of two equal lines removed makes the other unique", base + "line 3\n",
       edited + "line 3\n", base, edited, Whitespace::Exact, Whitespace::Exact, false, false, 6},
      {"an edit that joins two changes", numbered(0, 200),
       numbered(0, 60, "50") + "x\n" + numbered(61, 200), numbered(0, 200),
       numbered(0, 50) + "x\nx\n" + numbered(61, 200), Whitespace::Exact, Whitespace::Exact, false,
       false, 16},
      {"a unique line moved across others", base, edited, base,
       "line 150\n" + numbered(0, 150) + numbered(151, 200), Whitespace::Exact, Whitespace::Exact,
       false, true, SIZE_MAX},
      {"a change of the whitespace choice", base, edited, base, edited, Whitespace::Exact,
       Whitespace::All, true, true, SIZE_MAX},
      {"nothing shared, then one line shared", "a\nb\n", "c\nd\n", "a\nb\n", "c\nb\n",
       Whitespace::Exact, Whitespace::Exact, false, true, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptDiff kept;
    ASSERT_EQ(kept_answer(kept, c.source, c.other, unbounded(c.choice)),
              fresh(c.source, c.other, unbounded(c.choice)));
    ASSERT_EQ(kept_answer(kept, c.edited_source, c.edited_other, unbounded(c.edited_choice)),
              fresh(c.edited_source, c.edited_other, unbounded(c.edited_choice)));
    const KeptDiffReport report = kept.last_report();
    EXPECT_EQ(report.started_afresh, c.afresh);
    EXPECT_EQ(report.anchors_searched_whole, c.anchors_whole);
    // SIZE_MAX stands for no limit.
    if (c.max_stretches != SIZE_MAX) {
      EXPECT_LE(report.stretches_searched, c.max_stretches);
    }
    if (!c.anchors_whole) {
      EXPECT_LT(report.lines_cut, 10U);
    }
  }
}

TEST(KeptDiff, KeepsTheWordsOfBlocksTheEditLeft) {
  std::string source = numbered(0, 300);
  std::string other = numbered(0, 300);
  for (const int line : {20, 120, 220}) {
    const std::string was = "line " + std::to_string(line) + "\n";
    other.replace(other.find(was), was.size(), "line " + std::to_string(line) + " changed\n");
  }
  KeptDiff kept;
  const DiffBudgets budgets = unbounded();
  kept.diff(source, other, budgets);
  EXPECT_EQ(kept.last_report().blocks_worded, 3U);
  other.insert(other.find("line 130\n") + 4, ";");
  ASSERT_EQ(kept_answer(kept, source, other, budgets), fresh(source, other, budgets));
  EXPECT_EQ(kept.last_report().blocks_reused, 3U);
  EXPECT_EQ(kept.last_report().blocks_worded, 1U);
}

// A budget that cut a call short leaves nothing coarse behind: the next call without that
// budget answers as a full run would.
TEST(KeptDiff, WhatABudgetCutShortIsNotKept) {
  const std::string source = numbered(0, 400);
  std::string other = numbered(0, 400, "100");
  other.replace(other.find("line 300\n"), 9, "line 300 changed\n");
  KeptDiff kept;
  DiffBudgets spent = unbounded();
  // A negative budget has run out before the search begins, and with line_work_per_line already 0
  // no work allowance is left either.
  spent.line_budget = spent.word_budget = -std::chrono::seconds(1);
  spent.line_work_fixed = 0;
  const DiffResponse coarse = kept.diff(source, other, spent);
  // Shows that the budgets really did cut this call short; without that, the last check would
  // prove nothing.
  EXPECT_TRUE(coarse.simplified);
  other.insert(other.find("line 200\n"), "new line\n");
  EXPECT_EQ(kept_answer(kept, source, other, unbounded()), fresh(source, other, unbounded()));
}

TEST(KeptDiff, ACancelledCallLeavesTheNextOneRight) {
  const std::string source = numbered(0, 500);
  std::string other = numbered(0, 500, "250");
  KeptDiff kept;
  kept.diff(source, other, unbounded());
  // Set before the call, so the diff is cancelled from the start. The last diff must then take in
  // both inserted lines, though the cancelled call had already been given the first.
  std::atomic<bool> cancel{true};
  DiffBudgets cancelled = unbounded();
  cancelled.cancel = &cancel;
  other.insert(other.find("line 400\n"), "typed\n");
  kept.diff(source, other, cancelled);
  other.insert(other.find("line 10\n"), "more\n");
  EXPECT_EQ(kept_answer(kept, source, other, unbounded()), fresh(source, other, unbounded()));
}

}  // namespace
}  // namespace twinpane::diff
