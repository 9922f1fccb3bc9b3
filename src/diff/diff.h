#pragma once

// diff: which lines of two texts changed, and which words inside the lines that were replaced.
//
// In and out
// ----------
// In: the source text (the old side) and the other text (the new side), both UTF-8, and the
// knobs of the call (DiffBudgets): its budgets, a cancel flag read at every deadline check, and
// the whitespace choice (whitespace.h), which says what white space (ASCII space, tab, vertical
// tab, form feed, carriage return, line feed) may make lines differ:
//   - Exact (the default): every byte.
//   - AtLineEnd ("eol"): none at a line's end, so a line ending in CRLF, or in spaces or tabs,
//     equals the same line ending in LF or nothing.
//   - All ("all"): none at all, so re-indented lines and lines spaced differently are equal.
// Lines equal under the choice are equal in the answer: not painted, and aligned as equal.
// Inside a changed line the white space the choice leaves out is never emphasized.
// Out: a DiffResponse. For each side, segments {line, start, end, emphasis}, ascending by line,
// with offsets in UTF-16 code units (what the page's editor counts in); the segments of a changed
// line tile it, terminator included, and emphasis marks changed words. For each side the first
// changed line, or NO_DIFF_LINE. timed_out: the line phase took longer than SLOW_DIFF_LIMIT
// (150 ms). simplified: the answer is coarser than a full search would give, because the line
// search reached its deadline or allowance of work (stage 5), or a word budget ran out (stage 8:
// the phase's budget, or a block's deadline); blocks plain by a fixed rule (size, shape, too few
// matching words) do not count. A call cannot fail: a hard input gets a coarser answer within
// the budgets, never a wrong one. A cancelled call returns early with an answer its caller
// throws away. Identical texts are found by one comparison of the bytes and cost nothing more.
//
// The stages
// ----------
//   1. Lines (split_lines.h). Each keeps its terminator: LF, CRLF or a lone CR.
//   2. Line ids (line_diff.h). Under a choice other than Exact, each line is compared in the
//      form the choice gives it (whitespace.h: trimmed at its end, or without any white space);
//      every later stage works on those forms, and the answer paints the lines as they are.
//      Once either side has more than DISTINCT_ID_THRESHOLD (100) lines,
//      lines are hashed into one table and numbered in order of first appearance, source first,
//      so that the search compares four bytes instead of a line; the forms are hashed and
//      compared in place, never copied (below the threshold the search compares copies of
//      them). Sides sharing no line at all are one Replace of everything, found without a
//      search.
//   3. Anchors (sequence_diff.h). Lines that occur once on their side are matched first, by the
//      same search over those lines alone; the pairs found cut the rest into gaps diffed one by
//      one, and each stretch is trimmed of its common start and end before it is searched.
//      Anchors keep each search small and make a moved block of distinctive lines come out as
//      a reader expects.
//   4. The search (myers.h). Myers' O(ND) search in linear space: find the middle snake, split,
//      recurse. Bounded by a deadline, LINE_DIFF_BUDGET (200 ms) from when both texts are split,
//      and by an allowance of work shared by every search of the call: LINE_SEARCH_WORK_FIXED
//      (2^21) plus LINE_SEARCH_WORK_PER_LINE (16) per line of both sides, in diagonals visited.
//      The clock alone would let a hopeless search spend the whole budget before the fallback
//      starts; the count stops it early, and at the same place on every run. Ordinary edits use
//      a fraction of it.
//   5. The fallback (unique_chain.h). Once either bound is hit, each stretch still open is
//      matched cheaply: one of at most 64 items (both sides) is still searched in full; else the
//      items unique on both sides of it are paired and cut to the longest chain ascending on both
//      sides (O(n log n)), and the gaps between them are matched the same way, at most 16 levels
//      deep; a gap with no such item is a deletion and an insertion around its common ends.
//   6. Compaction (compact_ops.h). Every deletion, then every insertion, slides up and then down
//      through equal items as far as they allow, passing runs of the other kind and joining runs
//      of its own; a run that meets none ends at its last possible place. Equal inputs thus give
//      equal scripts however the search happened to split them.
//   7. Grouping (group_ops.h). Equal runs join, and the changes between two equal runs become one
//      Delete, Insert or Replace. Deleted and inserted lines are painted whole, without emphasis.
//   8. Words (line_changes.h), for each Replace in turn; a block that fails a rule is shown plain,
//      as whole deleted and inserted lines:
//      - Budgets. The blocks of a call share WORD_PHASE_BUDGET (200 ms); once it is used, the
//        blocks left are plain, so thousands of blocks cost one budget, not thousands. Each block
//        has WORD_DIFF_BUDGET (200 ms), or what is left of the phase, from when it is taken up.
//      - Size. A block whose sides differ in more than WORD_DIFF_MAX_CHANGED_BYTES (1 MiB), both
//        sides together less the bytes they share at start and end, is plain without a word cut:
//        it could not finish in time, and a rule by size answers the same on every run.
//      - Shape. A block with one side over three times the other's lines is plain
//        (MIN_MATCH_RATIO, 0.5, of the lines).
//      - The word diff. Lines are cut at the default Unicode word boundaries (split_words.h, with
//        a fast path for ASCII), words interned to ids, and the ids diffed by stages 3 to 7 under
//        the block's deadline (no work allowance). A block not cut in time, or with under
//        MIN_MATCH_RATIO of its words matched, is plain; else changed words are emphasized,
//        never a line terminator.
//      - White space. Under a choice other than Exact, the words the choice leaves out are not
//        compared (word_diff_whitespace.cpp): each line's words end in one stand-in for its end,
//        which holds its trailing white space and terminator, and under All the other
//        white-space words are left out too. What is left out is shown plain; the ratio counts
//        the words compared. The long-line shortcut below leaves out the same words.
//      - Long lines. One ASCII line replaced by one sharing at least kKeptAroundChange + 2 (258)
//        bytes with it at an end is cut and diffed only around the change, so that a keystroke in
//        a line of megabytes costs little, under every whitespace choice. The answer is the
//        whole diff's; where that cannot be
//        promised (a change slid to the edge of the kept stretch, a word once in the shared
//        stretches left out and in the kept stretch of one side only) the whole diff runs.
//
// The budgets bound the searches; the rest (splitting, ids, fallback, compaction, painting) grows
// with the size of the texts, not with how hard they are to diff.
//
// Threads: run_diff_line may be called from several threads at once. The engine touches no
// files; its only shared state is the word-break rules, compiled once and then only read (each
// thread cuts with its own copy). The cancel flag is only read.
//
// A file list needs only how many lines each pair adds and removes: count_changed_lines
// (line_counts.h) runs stages 1 to 7 and counts the script, without words or segments.
//
// This is the engine's door: a caller includes this header only. DiffBudgets, DiffNotes and the
// budget constants are in diff_request.h; the answer's types in run_diff_line.h.

#include "diff/diff_request.h"
#include "diff/line_counts.h"
#include "diff/run_diff_line.h"
