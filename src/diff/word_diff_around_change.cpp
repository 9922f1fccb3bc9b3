// The word diff of one ASCII line replaced by one other, around the change only. A long line (a
// minified file, a data row) edited in one place would otherwise be cut, interned and diffed
// whole on every edit. When the lines share at least kKeptAroundChange + 2 bytes at an end, only
// the change and about kKeptAroundChange shared bytes either side of it are cut and diffed; the
// shared stretches left out are cut once, to count how often the kept words occur there, so that
// the anchors are those of the whole lines. The answer is the full word diff's
// (word_diff_full.cpp), or under a whitespace choice that of the word diff leaving white space
// out (word_diff_whitespace.cpp); where that cannot be promised the function declines and the
// full diff runs.
//
// Under a choice, the words compared are those that diff compares: none of the white space at
// the line's end, under All no white-space word at all (in ASCII a word holding white space is
// nothing else), and one stand-in for the line's end. The stand-in lies in the kept stretch
// when that reaches the line's end, else in the shared end with the words left out. What is not
// compared is never emphasized, and the pieces join neighbours of the same mark as that diff's
// do.

#include <algorithm>

#include "diff/item_hash.h"
#include "diff/line_changes_detail.h"
#include "diff/sequence_diff.h"
#include "diff/split_words.h"

namespace twinpane::diff::line_changes_detail {

namespace {

// Bytes of the shared start and end kept on each side of a change when a long line is diffed
// around its change only: enough that compaction rarely slides a change out of the kept stretch.
constexpr size_t kKeptAroundChange = 256;

// Whether the ASCII cut of `line` has a boundary at `at`: it depends on the two characters either
// side of it only.
bool is_ascii_boundary(std::string_view line, size_t at) {
  using ascii_words::Class;
  if (at == 0 || at >= line.size()) return true;
  const auto class_at = [&](size_t i, size_t back) {
    return i < back || i - back >= line.size() ? Class::Other
                                               : ascii_words::class_of(line[i - back]);
  };
  return !ascii_words::joined(class_at(at, 2), class_at(at, 1), class_at(at + 0, 0),
                              class_at(at + 1, 0));
}

// Appends the pieces of one side of a one-line block, walking the script's ranges of that side.
// `token_ends` holds each kept token's end within the line; the kept tokens start at `kept_from`.
// The first range reaches back to the line's start and the last to its end, over the shared
// stretches left out (both are equal runs, so they join the runs next to them).
void pieces_of_one_line(const std::vector<EditOp>& script, bool old_side,
                        const std::vector<uint32_t>& token_ends, size_t kept_from,
                        std::string_view line, SidePieces& side) {
  size_t first = SIZE_MAX;
  size_t last = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    if ((old_side ? script[i].old_len : script[i].new_len) == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  for (size_t i = 0; i < script.size(); ++i) {
    const EditOp& op = script[i];
    const size_t from = old_side ? op.old_start : op.new_start;
    const size_t count = old_side ? op.old_len : op.new_len;
    if (count == 0) continue;
    const size_t begin = i == first ? 0 : (from == 0 ? kept_from : token_ends[from - 1]);
    const size_t end = i == last ? line.size() : token_ends[from + count - 1];
    const std::string_view group = line.substr(begin, end - begin);
    if (op.kind == EditKind::Equal) {
      side.add(0, false, group);
    } else {
      side.add_cut_at_line_breaks(0, group);
    }
  }
}

// Appends the pieces of one side of a one-line block under a whitespace choice: the kept tokens
// end at `token_ends` (from `kept_from` on), those marked in `changed` are emphasized, and
// everything else, the stretches left out included, is plain; neighbours of one mark join.
void pieces_by_marks(const std::vector<uint32_t>& token_ends, const std::vector<bool>& changed,
                     size_t kept_from, std::string_view line, SidePieces& side) {
  size_t run_begin = 0;
  bool run_mark = false;
  size_t begin = kept_from;
  for (size_t t = 0; t < token_ends.size(); ++t) {
    if (changed[t] != run_mark) {
      if (begin > run_begin) side.add(0, run_mark, line.substr(run_begin, begin - run_begin));
      run_begin = begin;
      run_mark = changed[t];
    }
    begin = token_ends[t];
  }
  if (run_mark) {
    side.add(0, true, line.substr(run_begin, begin - run_begin));
    run_begin = begin;
  }
  if (line.size() > run_begin) side.add(0, false, line.substr(run_begin));
}

}  // namespace

bool word_emphasis_around_change(std::string_view old_line, std::string_view new_line,
                                 const SharedEnds& ends, Deadline deadline,
                                 std::optional<LineChanges>& result, const EditOp& op,
                                 Whitespace choice) {
  const size_t old_size = old_line.size();
  const size_t new_size = new_line.size();
  // Where the kept stretch starts (the same on both sides) and ends on each side: boundaries of
  // the cut whose windows lie inside the shared bytes, so that they are boundaries on both sides.
  size_t kept_from = 0;
  if (ends.prefix >= kKeptAroundChange + 2) {
    kept_from = ends.prefix - 2 - kKeptAroundChange;
    while (!is_ascii_boundary(old_line, kept_from)) --kept_from;
  }
  size_t new_kept_to = new_size;
  size_t old_kept_to = old_size;
  if (ends.suffix >= kKeptAroundChange + 2) {
    new_kept_to = new_size - ends.suffix + 2 + kKeptAroundChange;
    while (!is_ascii_boundary(new_line, new_kept_to)) ++new_kept_to;
    old_kept_to = new_kept_to + old_size - new_size;
  }
  if (kept_from == 0 && new_kept_to == new_size) return false;

  // Under a choice, where each line's white space at its end starts: words from there on are
  // never compared. When that lies inside the shared start, the lines are equal under the choice
  // and the whole diff is left to say so.
  const bool all_words = choice == Whitespace::Exact;
  const size_t old_trimmed = without_trailing_space(old_line).size();
  const size_t new_trimmed = without_trailing_space(new_line).size();
  if (!all_words && (old_trimmed < kept_from || new_trimmed < kept_from)) return false;
  const auto compared = [&](std::string_view token, size_t end, size_t trimmed) {
    return all_words ||
           (end <= trimmed && (choice != Whitespace::All || !is_space_byte(token.front())));
  };

  TextInterner interner;
  // The stand-in for the line's end, as the diff leaving white space out has it.
  const uint32_t line_end_id = all_words ? 0 : interner.intern("\n");
  // Cuts [from, to) of a line, which must end on a boundary of the line's cut, handing each token
  // and its end to `take`; false if no token ended at `to`.
  const auto cut_stretch = [](std::string_view line, size_t from, size_t to, auto&& take) {
    if (from == to) return true;
    bool reached = false;
    cut_ascii_words_from(line, from, [&](std::string_view token) {
      const auto end = static_cast<size_t>(token.data() + token.size() - line.data());
      if (end > to) return false;
      take(token, end);
      reached = end == to;
      return !reached;
    });
    return reached;
  };
  // The kept tokens' ends, and the ids of those compared; under Exact every token is compared,
  // else `items` holds each compared token's place among the kept ones.
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  std::vector<uint32_t> old_ends;
  std::vector<uint32_t> new_ends;
  std::vector<uint32_t> old_items;
  std::vector<uint32_t> new_items;
  const auto keep = [&](std::vector<uint32_t>& ids, std::vector<uint32_t>& token_ends,
                        std::vector<uint32_t>& items, size_t trimmed) {
    return [&, trimmed](std::string_view token, size_t end) {
      if (compared(token, end, trimmed)) {
        ids.push_back(interner.intern(token));
        if (!all_words) items.push_back(static_cast<uint32_t>(token_ends.size()));
      }
      token_ends.push_back(static_cast<uint32_t>(end));
    };
  };
  if (!cut_stretch(old_line, kept_from, old_kept_to,
                   keep(old_ids, old_ends, old_items, old_trimmed)) ||
      !cut_stretch(new_line, kept_from, new_kept_to,
                   keep(new_ids, new_ends, new_items, new_trimmed))) {
    return false;
  }
  // The line's end is in the kept stretch on both sides or on neither.
  const bool ends_kept = new_kept_to == new_size;
  if (!all_words && ends_kept) {
    old_ids.push_back(line_end_id);
    new_ids.push_back(line_end_id);
  }

  // How often each kept word occurs on each side, and in the shared stretches (the same on both
  // sides), counting up to 2.
  const size_t distinct = interner.size();
  std::vector<uint8_t> in_old(distinct, 0);
  std::vector<uint8_t> in_new(distinct, 0);
  std::vector<uint8_t> in_shared(distinct, 0);
  const auto count = [](uint8_t& c) { c = static_cast<uint8_t>(c < 2 ? c + 1 : 2); };
  for (const uint32_t id : old_ids) count(in_old[id]);
  for (const uint32_t id : new_ids) count(in_new[id]);
  size_t shared_tokens = !all_words && !ends_kept ? 1 : 0;  // the stand-in
  const auto count_shared = [&](std::string_view token, size_t end) {
    if (!compared(token, end, old_trimmed)) return;
    ++shared_tokens;
    if (const std::optional<uint32_t> id = interner.find(token, hash_bytes(token))) {
      count(in_shared[*id]);
    }
  };
  if (!cut_stretch(old_line, 0, kept_from, count_shared) ||
      !cut_stretch(old_line, old_kept_to, old_size, count_shared)) {
    return false;
  }
  // A word that occurs once in the shared stretches is unique there on both sides only if the
  // kept stretches agree on it (both hold it, or neither); otherwise the two sides' lists of
  // unique words differ inside the shared stretches and the whole diff could anchor differently.
  for (size_t id = 0; id < distinct; ++id) {
    if (in_shared[id] == 1 && (in_old[id] == 0) != (in_new[id] == 0)) return false;
  }
  const auto unique_of = [&](const std::vector<uint32_t>& ids,
                             const std::vector<uint8_t>& in_side) {
    std::vector<uint32_t> unique;
    for (size_t k = 0; k < ids.size(); ++k) {
      if (in_shared[ids[k]] + in_side[ids[k]] == 1) unique.push_back(static_cast<uint32_t>(k));
    }
    return unique;
  };
  const std::span<const uint32_t> old_seq(old_ids);
  const std::span<const uint32_t> new_seq(new_ids);
  const std::vector<EditOp> compacted =
      compact_ops(anchored_raw_ops_with(old_seq, new_seq, unique_of(old_ids, in_old),
                                        unique_of(new_ids, in_new), deadline),
                  old_seq, new_seq);
  if (kept_from > 0 && (compacted.empty() || compacted.front().kind != EditKind::Equal)) {
    return false;
  }
  if (new_kept_to < new_size && (compacted.empty() || compacted.back().kind != EditKind::Equal)) {
    return false;
  }
  const std::vector<EditOp> script = group_ops(compacted);

  size_t matched = shared_tokens;
  for (const EditOp& word_op : script) {
    if (word_op.kind == EditKind::Equal) matched += word_op.old_len;
  }
  if (!passes(2 * matched, old_ids.size() + new_ids.size() + 2 * shared_tokens)) {
    result = std::nullopt;
    return true;
  }
  SidePieces old_side;
  SidePieces new_side;
  if (all_words) {
    pieces_of_one_line(script, true, old_ends, kept_from, old_line, old_side);
    pieces_of_one_line(script, false, new_ends, kept_from, new_line, new_side);
  } else {
    // The compared tokens in changed runs are emphasized; the stand-in marks nothing.
    std::vector<bool> old_changed(old_ends.size(), false);
    std::vector<bool> new_changed(new_ends.size(), false);
    for (const EditOp& word_op : script) {
      if (word_op.kind == EditKind::Equal) continue;
      for (size_t i = word_op.old_start; i < word_op.old_start + word_op.old_len; ++i) {
        if (i < old_items.size()) old_changed[old_items[i]] = true;
      }
      for (size_t i = word_op.new_start; i < word_op.new_start + word_op.new_len; ++i) {
        if (i < new_items.size()) new_changed[new_items[i]] = true;
      }
    }
    pieces_by_marks(old_ends, old_changed, kept_from, old_line, old_side);
    pieces_by_marks(new_ends, new_changed, kept_from, new_line, new_side);
  }
  LineChanges changes;
  changes.piece_store = std::move(old_side.pieces);
  changes.piece_store.insert(changes.piece_store.end(), new_side.pieces.begin(),
                             new_side.pieces.end());
  changes.changes.push_back({ChangeKind::Delete, op.old_start, std::nullopt, {}});
  changes.changes.push_back({ChangeKind::Insert, std::nullopt, op.new_start, {}});
  attach_pieces(changes,
                {changes.piece_store.size() - new_side.pieces.size(), new_side.pieces.size()});
  result = std::move(changes);
  return true;
}

}  // namespace twinpane::diff::line_changes_detail
