#pragma once

// A diff that keeps what it found for the next call. The window sends both texts again on every
// keystroke, and mostly a line or two of one of them changed; the kept diff finds the changed
// lines by comparing the new texts with the ones it holds, cuts and looks up only those, searches
// only the stretches between anchors that the edit touched, and word-diffs only the replaced
// blocks that are new. Its answer is the one run_diff_line gives for the same texts with its
// budgets off (timed_out aside, which reports this call's own line phase); with the budgets on it
// is never coarser than run_diff_line's, and never wrong.
//
// What is reused, and why it is the same as a full run (kept_diff.cpp has the details):
//   - Lines and their ids: a line outside the changed range is the same bytes, split at the same
//     places. Ids come from a table that outlives the call (each distinct compared form once,
//     with its count on each side); the line search only ever compares ids for equality, so ids
//     numbered differently from a fresh run's give the same script.
//   - Anchors: when the lines unique on both sides, paired, ascend on both sides together (no
//     unique line moved), the anchor search's answer is every such pair, whatever the search
//     order; an edit changes only the pairs of the lines it added or removed, and of lines whose
//     count it took to or from one. When pairs cross, the anchor search runs whole on the ids.
//   - Stretches between anchors: each stretch's script depends on its lines alone, so only the
//     stretches holding a changed line or a changed anchor are searched again. Compaction and
//     grouping then run over the whole script, whose length is the number of changes.
//   - Words: a replaced block whose lines on both sides lie outside the changed range is the same
//     block as before, and its word emphasis (a function of its lines and the whitespace choice)
//     is taken as it was, unless a budget cut it short then.
// A change of the whitespace choice, or a table grown mostly of lines no longer in either text,
// starts again from nothing.
//
// Threads: one object serves one thread at a time (the command thread); a call made while
// another runs waits for it. A call whose cancel flag is set returns early with an answer to
// throw away and drops what it held, so the next call starts afresh.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "diff/answer_delta.h"
#include "diff/diff_request.h"
#include "diff/run_diff_line.h"

namespace twinpane::diff {

// How the last call went: what it could reuse and where its time went. For tests and the
// benchmarks; nothing of it reaches the page.
struct KeptDiffReport {
  // The texts were cut and looked up whole (first call, new whitespace choice, or a table to
  // rebuild): nothing was reused.
  bool started_afresh = false;
  // The anchors were found by a search over every line unique on its side, not from the kept ones.
  bool anchors_searched_whole = false;
  size_t lines_cut = 0;                     // lines of both sides split and looked up
  size_t stretches_searched = 0;            // stretches between anchors searched
  size_t blocks_reused = 0;                 // replaced blocks whose word emphasis was kept
  size_t blocks_worded = 0;                 // replaced blocks word-diffed in this call
  std::chrono::nanoseconds cutting{0};      // finding the changed lines, splitting, ids
  std::chrono::nanoseconds line_search{0};  // anchors, stretches, compaction, grouping
  std::chrono::nanoseconds words{0};
  std::chrono::nanoseconds answer{0};  // the segments of the answer
  // The call's texts are now the kept ones, which the next call measures its edit against: not
  // when they were equal (nothing is cut and the texts kept before stay) or the call was
  // cancelled.
  bool texts_kept = false;
  // Each side's edit since the texts kept before this call (source, other): set when the call
  // measured it, that is neither started afresh nor found the texts equal.
  bool edits_measured = false;
  LineEdit edits[2];
};

class KeptDiff {
 public:
  KeptDiff();
  ~KeptDiff();
  KeptDiff(const KeptDiff&) = delete;
  KeptDiff& operator=(const KeptDiff&) = delete;

  // The diff of `source` against `other`, as run_diff_line(source, other, budgets, notes).
  DiffResponse diff(std::string_view source, std::string_view other, const DiffBudgets& budgets,
                    DiffNotes* notes = nullptr);

  // Whether a call under this whitespace choice builds on what is kept rather than starting
  // afresh. Such a call costs what its edit changed; cancelling it would drop what is kept and
  // make the calls after it start afresh.
  bool builds_on_kept(Whitespace choice) const;

  // How the last call went.
  KeptDiffReport last_report() const;

 private:
  struct State;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
  KeptDiffReport report_;
};

}  // namespace twinpane::diff
