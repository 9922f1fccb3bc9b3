// The kept diff (kept_diff.h): the state a call leaves for the next, and why each part of it may
// be reused.
//
// A full run (run_diff_line) is, on the lines' ids: the positions of the ids that occur once on
// their side; a Myers search over those ids alone, whose matches are the anchors; for each
// stretch from one anchor (or the start) to the next (or the end), the equal lines it starts
// with, then a Myers search of the rest; compaction and grouping of that raw script; words for
// each replaced block. Here the same steps run, and three facts decide what may be kept:
//
// 1. The script depends on the lines only through which of them are equal. Every step compares
//    ids with ==; the tables that count or place ids give back positions, never ids. So ids from
//    a table that outlives the call, numbered otherwise than a fresh run would number them, give
//    the same script.
// 2. Call a pair the two positions of an id that occurs once on each side. The anchor search is
//    Myers over two sequences in which each id occurs at most once, so the lines it may match
//    are exactly the pairs, and a search that is not cut short matches as many as can ascend on
//    both sides together (it finds a shortest script). When all pairs ascend together, that
//    longest ascending set is all of them and it is the only one: the anchors are every pair,
//    whatever order the search went in. Pairs change only for ids whose count on a side changed,
//    that is ids of lines the edit removed or added, so the kept pairs are updated from those
//    alone. When pairs cross (a unique line moved), which of them the search keeps depends on
//    the whole search, and it runs whole, on the kept ids.
// 3. The raw script is the stretches' scripts one after another, an equal run that meets the
//    next joined to it, and each stretch's script is a function of its lines alone. A stretch
//    whose two anchors are kept, with no changed line and no anchor added or removed from its
//    first line to its last, has the same lines as the kept stretch between the same anchors and
//    the same script, moved by the lines the edit added or removed before it. Only the other
//    stretches are searched again; the raw script is the kept one cut at the anchors that bound
//    them, with their new scripts put in, and joined as a full run joins it. Compaction and
//    grouping then run over all of it: they take time in the number of operations, not lines.
// Words are a function of a block's lines and the whitespace choice; a replaced block whose lines
// on both sides lie outside the changed lines is a kept block, with its kept emphasis, unless a
// budget cut that short (then it is not kept).
//
// Where the time goes on a keystroke in a large text: comparing the texts with the kept ones
// (memcmp), copying them, and moving the line lists past the changed lines. Those are passes over
// flat arrays; splitting, hashing, searching and word-diffing happen only where the edit is.

#include "diff/kept_diff.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff/compact_ops.h"
#include "diff/group_ops.h"
#include "diff/item_hash.h"
#include "diff/line_changes.h"
#include "diff/myers.h"
#include "diff/sequence_diff.h"
#include "diff/split_lines.h"
#include "diff/whitespace.h"

namespace twinpane::diff {

namespace {

using Anchor = std::pair<uint32_t, uint32_t>;
using Ids = std::span<const uint32_t>;

// Each distinct compared form of a line once, with its id and how often each side holds it. The
// forms are copied into one store that outlives the texts they came from, so that a line typed
// later finds its equal in a text no longer held.
class LineTable {
 public:
  explicit LineTable(size_t expected) { rehash(table_capacity(expected)); }

  size_t size() const { return hashes_.size(); }

  uint32_t intern(std::string_view form) {
    const uint64_t hash = hash_bytes(form);
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.id_plus_one == 0) {
        const auto id = static_cast<uint32_t>(hashes_.size());
        slot = {tag, id + 1};
        hashes_.push_back(hash);
        form_at_.push_back(store_.size());
        store_.append(form);
        counts_[0].push_back(0);
        counts_[1].push_back(0);
        if (2 * hashes_.size() > slots_.size()) rehash(2 * slots_.size());
        return id;
      }
      if (slot.tag == tag && form_of(slot.id_plus_one - 1) == form) return slot.id_plus_one - 1;
    }
  }

  uint32_t count(int side, uint32_t id) const { return counts_[side][id]; }
  bool unique_on_both(uint32_t id) const { return counts_[0][id] == 1 && counts_[1][id] == 1; }

  void add(int side, uint32_t id) {
    if (counts_[side][id]++ == 0 && counts_[1 - side][id] > 0) ++shared_;
  }
  void remove(int side, uint32_t id) {
    if (--counts_[side][id] == 0 && counts_[1 - side][id] > 0) --shared_;
  }
  // Whether some line is on both sides (under the choice).
  bool sides_share_a_line() const { return shared_ > 0; }

 private:
  struct Slot {
    uint32_t tag;
    uint32_t id_plus_one;  // 0: empty
  };

  std::string_view form_of(uint32_t id) const {
    const size_t end = id + 1 < form_at_.size() ? form_at_[id + 1] : store_.size();
    return std::string_view(store_).substr(form_at_[id], end - form_at_[id]);
  }

  void rehash(size_t capacity) {
    slots_.assign(capacity, Slot{0, 0});
    mask_ = capacity - 1;
    for (uint32_t id = 0; id < hashes_.size(); ++id) {
      size_t s = hashes_[id] & mask_;
      while (slots_[s].id_plus_one != 0) s = (s + 1) & mask_;
      slots_[s] = {static_cast<uint32_t>(hashes_[id] >> 32), id + 1};
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<uint64_t> hashes_;  // by id
  std::vector<size_t> form_at_;   // by id: where its form starts in the store
  std::string store_;
  std::vector<uint32_t> counts_[2];  // by id, per side
  size_t shared_ = 0;                // ids with a count on both sides
};

// One text as the last call left it.
struct Side {
  std::string text;
  std::vector<size_t> starts{0};  // each line's first byte, then the text's size
  std::vector<uint32_t> ids;

  size_t lines() const { return ids.size(); }
  std::string_view line(size_t i) const {
    return std::string_view(text).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

// The lines of one side an edit replaced: kept lines [start, kept_end) are new lines
// [start, new_end). An unchanged side has all three at its end.
struct SideEdit {
  bool changed = false;
  size_t start = 0;
  size_t kept_end = 0;
  size_t new_end = 0;
  std::vector<uint32_t> removed;  // ids of the kept lines replaced

  // A kept line's number in the new text; for lines outside the replaced ones.
  size_t moved(size_t kept) const { return kept < start ? kept : kept + new_end - kept_end; }
  // A new line's number in the kept text; for lines outside the replacing ones.
  size_t kept(size_t moved) const { return moved < start ? moved : moved + kept_end - new_end; }
  bool replaced(size_t kept_line) const {
    return changed && kept_line >= start && kept_line < kept_end;
  }
};

size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  constexpr size_t kBlock = 4096;
  const char* const a_end = a.data() + a.size();
  const char* const b_end = b.data() + b.size();
  size_t i = 0;
  while (i + kBlock <= limit && std::memcmp(a_end - i - kBlock, b_end - i - kBlock, kBlock) == 0) {
    i += kBlock;
  }
  while (i < limit && *(a_end - i - 1) == *(b_end - i - 1)) ++i;
  return i;
}

template <class T>
void replace_range(std::vector<T>& v, size_t from, size_t to, std::span<const T> with) {
  const size_t old_count = to - from;
  if (with.size() > old_count) {
    v.insert(v.begin() + static_cast<ptrdiff_t>(to), with.size() - old_count, T{});
  } else if (with.size() < old_count) {
    v.erase(v.begin() + static_cast<ptrdiff_t>(from + with.size()),
            v.begin() + static_cast<ptrdiff_t>(to));
  }
  std::copy(with.begin(), with.end(), v.begin() + static_cast<ptrdiff_t>(from));
}

// Ids of `lines` in their form under `choice`.
void intern_lines(LineTable& table, const std::vector<std::string_view>& lines, Whitespace choice,
                  std::vector<uint32_t>& ids) {
  ids.reserve(ids.size() + lines.size());
  if (choice == Whitespace::Exact) {
    for (const std::string_view line : lines) ids.push_back(table.intern(line));
    return;
  }
  std::unique_ptr<char[]> store;
  std::vector<std::string_view> forms;
  comparable_lines(lines, choice, store, forms);
  for (const std::string_view form : forms) ids.push_back(table.intern(form));
}

// Takes `text` in place of the side's kept text, re-cutting only the lines that changed. A line
// is kept when its bytes and the bytes that decide where it ends lie in the shared start, or
// its bytes and the byte before it lie in the shared end (a line feed after a carriage return
// would otherwise join two lines). Counts are left to the caller.
SideEdit splice(Side& side, std::string_view text, LineTable& table, Whitespace choice,
                size_t& lines_cut) {
  SideEdit edit;
  const size_t count = side.lines();
  const std::string_view kept = side.text;
  edit.start = edit.kept_end = edit.new_end = count;
  if (kept == text) return edit;
  edit.changed = true;
  const size_t prefix = common_prefix(kept, text);
  const size_t suffix = common_suffix(kept, text, std::min(kept.size(), text.size()) - prefix);
  const auto ends = side.starts.begin() + 1;
  size_t start = static_cast<size_t>(std::upper_bound(ends, side.starts.end(), prefix) - ends);
  if (start > 0 && side.starts[start] == prefix && kept[prefix - 1] != '\n') --start;
  const size_t shared_from = kept.size() - suffix;
  size_t end = static_cast<size_t>(
      std::upper_bound(side.starts.begin(), side.starts.begin() + static_cast<ptrdiff_t>(count),
                       shared_from) -
      side.starts.begin());
  end = std::max(end, start);

  const size_t from = side.starts[start];
  const size_t tail = kept.size() - side.starts[end];  // bytes of the kept lines after the edit
  const std::string_view region = text.substr(from, text.size() - tail - from);
  const std::vector<std::string_view> lines = split_lines(region);
  lines_cut += lines.size();
  std::vector<size_t> starts;
  starts.reserve(lines.size());
  for (const std::string_view line : lines) {
    starts.push_back(from + static_cast<size_t>(line.data() - region.data()));
  }
  std::vector<uint32_t> ids;
  intern_lines(table, lines, choice, ids);

  edit.start = start;
  edit.kept_end = end;
  edit.new_end = start + lines.size();
  edit.removed.assign(side.ids.begin() + static_cast<ptrdiff_t>(start),
                      side.ids.begin() + static_cast<ptrdiff_t>(end));
  replace_range(side.ids, start, end, std::span<const uint32_t>(ids));
  replace_range(side.starts, start, end, std::span<const size_t>(starts));
  const auto delta = static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(kept.size());
  for (size_t i = edit.new_end; i < side.starts.size(); ++i) {
    side.starts[i] = static_cast<size_t>(static_cast<ptrdiff_t>(side.starts[i]) + delta);
  }
  side.text.assign(text);
  return edit;
}

// The word emphasis of one replaced block, its lines counted from the block's first.
struct Block {
  size_t old_len = 0;
  size_t new_len = 0;
  std::vector<DiffSegment> source;
  std::vector<DiffSegment> other;
};

uint64_t block_key(size_t old_start, size_t new_start) {
  return (static_cast<uint64_t>(old_start) << 32) ^ new_start;
}

void add_pieces(std::vector<DiffSegment>& segments, uint64_t line, std::span<const Piece> pieces) {
  uint64_t offset = 0;
  for (const Piece& piece : pieces) {
    const uint64_t length = utf16_length(piece.text);
    segments.push_back({line, offset, offset + length, piece.emphasized});
    offset += length;
  }
}

void add_whole(std::vector<DiffSegment>& segments, uint64_t line, std::string_view text) {
  segments.push_back({line, 0, utf16_length(text), false});
}

// Gap `k` runs from anchor k - 1 (or the start) to anchor k (or the end), both included.
struct GapRange {
  size_t first;
  size_t last;
};

}  // namespace

struct KeptDiff::State {
  explicit State(Whitespace choice, size_t expected) : whitespace(choice), table(expected) {}

  Whitespace whitespace;
  LineTable table;
  Side sides[2];
  // The raw script is the one a full run without budgets finds; false once a budget cut a
  // search short, or when the texts sharing no line made the script without a search.
  bool script_kept = false;
  // `anchors` holds every pair, and they ascend on both sides.
  bool anchors_kept = false;
  std::vector<Anchor> anchors;
  std::vector<EditOp> raw;
  std::vector<EditOp> ops;
  std::unordered_map<uint64_t, Block> blocks;  // by the block's first line on each side
  std::vector<uint32_t> touched_slot;          // by id, scratch: 0 or 1 + index into touched

  Ids ids(int side) const { return Ids(sides[side].ids); }

  // A table mostly of forms no longer in either text is started again.
  bool worn() const { return table.size() > 2 * (sides[0].lines() + sides[1].lines()) + 4096; }
};

namespace {

// Every pair, in the order of the other side; whether they ascend on the source side too.
bool find_all_pairs(const LineTable& table, const Side& source, const Side& other,
                    std::vector<Anchor>& pairs) {
  std::vector<uint32_t> source_at(table.size(), 0);
  for (size_t i = 0; i < source.lines(); ++i) {
    if (table.unique_on_both(source.ids[i])) source_at[source.ids[i]] = static_cast<uint32_t>(i);
  }
  pairs.clear();
  for (size_t j = 0; j < other.lines(); ++j) {
    if (table.unique_on_both(other.ids[j])) {
      pairs.emplace_back(source_at[other.ids[j]], static_cast<uint32_t>(j));
    }
  }
  return std::adjacent_find(pairs.begin(), pairs.end(), [](const Anchor& a, const Anchor& b) {
           return a.first >= b.first;
         }) == pairs.end();
}

bool ascend(const std::vector<Anchor>& anchors) {
  return std::adjacent_find(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
           return a.first >= b.first || a.second >= b.second;
         }) == anchors.end();
}

// The lines an edit touched, per id: counts before the edit, occurrences among the replaced and
// the replacing lines, and where a line of it stands.
struct Touched {
  uint32_t id;
  uint32_t before[2];
  uint32_t in_kept[2] = {0, 0};
  uint32_t in_new[2] = {0, 0};
  uint32_t new_at[2] = {0, 0};    // a replacing line of this id
  uint32_t found_at[2] = {0, 0};  // its line outside the replacing ones, when looked for
  bool wanted[2] = {false, false};
};

}  // namespace

KeptDiff::KeptDiff() = default;
KeptDiff::~KeptDiff() = default;

bool KeptDiff::builds_on_kept(Whitespace choice) const {
  std::lock_guard lock(mutex_);
  return state_ && state_->whitespace == choice && !state_->worn();
}

KeptDiffReport KeptDiff::last_report() const {
  std::lock_guard lock(mutex_);
  return report_;
}

DiffResponse KeptDiff::diff(std::string_view source, std::string_view other,
                            const DiffBudgets& budgets, DiffNotes* notes) {
  std::lock_guard lock(mutex_);
  const Clock::time_point started = Clock::now();
  report_ = {};
  if (notes != nullptr) *notes = {};
  if (source == other) {
    // As the full run: nothing to cut. The kept texts stay as they are; the next call measures
    // its edit against them.
    DiffResponse same;
    same.timed_out = is_slow_line_phase(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started));
    return same;
  }

  // Lines and ids.
  SideEdit edits[2];
  if (!state_ || state_->whitespace != budgets.whitespace || state_->worn()) {
    report_.started_afresh = true;
    const std::vector<std::string_view> source_lines = split_lines(source);
    const std::vector<std::string_view> other_lines = split_lines(other);
    state_ = std::make_unique<State>(budgets.whitespace, source_lines.size() + other_lines.size());
    State& st = *state_;
    const std::vector<std::string_view>* lines[2] = {&source_lines, &other_lines};
    const std::string_view texts[2] = {source, other};
    for (int w = 0; w < 2; ++w) {
      Side& side = st.sides[w];
      side.text.assign(texts[w]);
      side.starts.clear();
      side.starts.reserve(lines[w]->size() + 1);
      for (const std::string_view line : *lines[w]) {
        side.starts.push_back(static_cast<size_t>(line.data() - texts[w].data()));
      }
      side.starts.push_back(texts[w].size());
      intern_lines(st.table, *lines[w], budgets.whitespace, side.ids);
      for (const uint32_t id : side.ids) st.table.add(w, id);
      report_.lines_cut += side.lines();
    }
  } else {
    State& st = *state_;
    const std::string_view texts[2] = {source, other};
    for (int w = 0; w < 2; ++w) {
      edits[w] = splice(st.sides[w], texts[w], st.table, st.whitespace, report_.lines_cut);
      report_.edits[w] = {edits[w].changed, edits[w].start, edits[w].kept_end, edits[w].new_end};
    }
    report_.edits_measured = true;
  }
  report_.texts_kept = true;
  State& st = *state_;
  const Side& old_side = st.sides[0];
  const Side& new_side = st.sides[1];

  // Counts, and the pairs of the ids the edit touched.
  std::vector<Touched> touched;
  if (!report_.started_afresh) {
    st.touched_slot.resize(st.table.size(), 0);
    const auto touch = [&](uint32_t id) -> Touched& {
      if (st.touched_slot[id] == 0) {
        touched.push_back({id, {st.table.count(0, id), st.table.count(1, id)}});
        st.touched_slot[id] = static_cast<uint32_t>(touched.size());
      }
      return touched[st.touched_slot[id] - 1];
    };
    for (int w = 0; w < 2; ++w) {
      const SideEdit& edit = edits[w];
      for (const uint32_t id : edit.removed) ++touch(id).in_kept[w];
      for (size_t p = edit.start; p < edit.new_end; ++p) {
        Touched& t = touch(st.sides[w].ids[p]);
        ++t.in_new[w];
        t.new_at[w] = static_cast<uint32_t>(p);
      }
    }
    for (int w = 0; w < 2; ++w) {
      const SideEdit& edit = edits[w];
      for (const uint32_t id : edit.removed) st.table.remove(w, id);
      for (size_t p = edit.start; p < edit.new_end; ++p) st.table.add(w, st.sides[w].ids[p]);
    }
  }
  const auto cut_done = Clock::now();
  report_.cutting = cut_done - started;

  // The line search.
  const uint64_t work_allowance =
      budgets.line_work_fixed + budgets.line_work_per_line * (old_side.lines() + new_side.lines());
  SearchWork line_work{work_allowance};
  const Deadline line_deadline(cut_done + budgets.line_budget, budgets.cancel, &line_work);
  bool line_deadline_passed = false;
  const Ids old_ids = st.ids(0);
  const Ids new_ids = st.ids(1);

  // Gaps to search again, and whether the kept script may be cut around them.
  std::vector<GapRange> gaps;
  bool searched_whole = report_.started_afresh || !st.script_kept || !st.anchors_kept;
  if (!searched_whole) {
    std::vector<Anchor> added;
    std::vector<Anchor> removed;
    bool any_wanted[2] = {false, false};
    for (Touched& t : touched) {
      const bool kept_pair = t.before[0] == 1 && t.before[1] == 1;
      const bool new_pair = st.table.unique_on_both(t.id);
      if (kept_pair && t.in_kept[0] == 0 && t.in_kept[1] == 0) {
        // A pair both of whose lines the edit left, undone by a line added elsewhere.
        t.wanted[0] = t.wanted[1] = true;
      }
      if (new_pair) {
        for (int w = 0; w < 2; ++w) t.wanted[w] = t.wanted[w] || t.in_new[w] == 0;
      }
      any_wanted[0] = any_wanted[0] || t.wanted[0];
      any_wanted[1] = any_wanted[1] || t.wanted[1];
    }
    // Lines outside the edit are found by one pass over the ids, needed only when an edit made
    // or unmade a pair of lines it did not touch (a line typed that repeats a unique one, or one
    // of two equal lines removed).
    for (int w = 0; w < 2; ++w) {
      if (!any_wanted[w]) continue;
      const SideEdit& edit = edits[w];
      const std::vector<uint32_t>& ids = st.sides[w].ids;
      for (size_t p = 0; p < ids.size(); ++p) {
        if (p == edit.start && edit.changed) p = edit.new_end;
        if (p >= ids.size()) break;
        const uint32_t slot = st.touched_slot[ids[p]];
        if (slot != 0 && touched[slot - 1].wanted[w]) {
          touched[slot - 1].found_at[w] = static_cast<uint32_t>(p);
        }
      }
    }
    for (const Touched& t : touched) {
      const bool kept_pair = t.before[0] == 1 && t.before[1] == 1;
      if (kept_pair && t.in_kept[0] == 0 && t.in_kept[1] == 0) {
        removed.emplace_back(t.found_at[0], t.found_at[1]);
      }
      if (st.table.unique_on_both(t.id)) {
        added.emplace_back(t.in_new[0] != 0 ? t.new_at[0] : t.found_at[0],
                           t.in_new[1] != 0 ? t.new_at[1] : t.found_at[1]);
      }
    }
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());

    // The anchors after the edit, and the lines (new numbering) around which they changed.
    std::vector<size_t> dirty[2];
    std::vector<Anchor> next;
    next.reserve(st.anchors.size() + added.size());
    size_t add_at = 0;
    for (const Anchor& kept : st.anchors) {
      const bool replaced[2] = {edits[0].replaced(kept.first), edits[1].replaced(kept.second)};
      if (replaced[0] || replaced[1]) {
        if (!replaced[0]) dirty[0].push_back(edits[0].moved(kept.first));
        if (!replaced[1]) dirty[1].push_back(edits[1].moved(kept.second));
        continue;
      }
      const Anchor moved{static_cast<uint32_t>(edits[0].moved(kept.first)),
                         static_cast<uint32_t>(edits[1].moved(kept.second))};
      if (std::binary_search(removed.begin(), removed.end(), moved)) {
        dirty[0].push_back(moved.first);
        dirty[1].push_back(moved.second);
        continue;
      }
      while (add_at < added.size() && added[add_at].first < moved.first) {
        next.push_back(added[add_at++]);
      }
      next.push_back(moved);
    }
    while (add_at < added.size()) next.push_back(added[add_at++]);
    for (const Anchor& a : added) {
      dirty[0].push_back(a.first);
      dirty[1].push_back(a.second);
    }
    for (const Touched& t : touched) st.touched_slot[t.id] = 0;
    touched.clear();

    if (!ascend(next)) {
      searched_whole = true;
    } else {
      st.anchors = std::move(next);
      // Gaps holding a line the edit replaced, or a line where an anchor came or went.
      const size_t n = st.anchors.size();
      const auto gaps_of = [&](int w, size_t from, size_t to) {
        const auto coord = [w](const Anchor& a) { return w == 0 ? a.first : a.second; };
        const auto first = static_cast<size_t>(
            std::partition_point(st.anchors.begin(), st.anchors.end(),
                                 [&](const Anchor& a) { return coord(a) < from; }) -
            st.anchors.begin());
        auto last = static_cast<size_t>(
            std::partition_point(st.anchors.begin(), st.anchors.end(),
                                 [&](const Anchor& a) { return coord(a) < to; }) -
            st.anchors.begin());
        if (last < n && coord(st.anchors[last]) == to) ++last;
        gaps.push_back({first, last});
      };
      for (int w = 0; w < 2; ++w) {
        if (edits[w].changed) gaps_of(w, edits[w].start, edits[w].new_end);
        for (const size_t line : dirty[w]) gaps_of(w, line, line);
      }
    }
  }
  for (const Touched& t : touched) st.touched_slot[t.id] = 0;

  std::vector<EditOp> raw;
  const bool share = st.table.sides_share_a_line();
  if (!share && old_side.lines() > 0 && new_side.lines() > 0) {
    // As the full run: sides without a common line are one replacement, found without a search
    // (which would spend its whole budget looking for a match that is not there).
    st.ops = {EditOp::replacement(0, old_side.lines(), 0, new_side.lines())};
    st.raw.clear();
    st.script_kept = false;
    st.anchors_kept = false;
    searched_whole = false;
    gaps.clear();
  } else {
    if (searched_whole) {
      report_.anchors_searched_whole = true;
      st.anchors_kept = find_all_pairs(st.table, old_side, new_side, st.anchors);
      gaps.clear();
      if (st.anchors_kept) {
        gaps.push_back({0, st.anchors.size()});
        st.raw.clear();
      } else {
        st.anchors.clear();
        raw = anchored_raw_ops(old_ids, new_ids, line_deadline, &line_deadline_passed);
        report_.stretches_searched = 1;
      }
    }
    if (st.anchors_kept) {
      const size_t n = st.anchors.size();
      const Anchor kept_end{static_cast<uint32_t>(edits[0].kept(old_side.lines())),
                            static_cast<uint32_t>(edits[1].kept(new_side.lines()))};
      const auto kept_point = [&](const Anchor& a) {
        return Anchor{static_cast<uint32_t>(edits[0].kept(a.first)),
                      static_cast<uint32_t>(edits[1].kept(a.second))};
      };
      // The kept raw script from one kept anchor to another, moved to the new numbering. Both
      // are equal lines of the script, so an equal run holds each and is cut there.
      const auto copy_kept = [&](Anchor from, Anchor to) {
        const auto wholly_before = [](const Anchor& at) {
          return [at](const EditOp& op) {
            return op.old_start + op.old_len <= at.first && op.new_start + op.new_len <= at.second;
          };
        };
        const auto begin = std::partition_point(st.raw.begin(), st.raw.end(), wholly_before(from));
        const auto end = std::partition_point(begin, st.raw.end(), wholly_before(to));
        for (auto it = begin; it != st.raw.end() && it <= end; ++it) {
          EditOp op = *it;
          if (op.kind == EditKind::Equal) {
            const size_t skip = std::max(op.old_start, size_t{from.first}) - op.old_start;
            const size_t stop = std::min(op.old_start + op.old_len, size_t{to.first});
            if (stop <= op.old_start + skip) continue;
            append_equal(raw, edits[0].moved(op.old_start + skip),
                         edits[1].moved(op.new_start + skip), stop - op.old_start - skip);
            continue;
          }
          if (it == end) break;
          op.old_start = edits[0].moved(op.old_start);
          op.new_start = edits[1].moved(op.new_start);
          raw.push_back(op);
        }
      };
      // Gaps next to each other are searched as one run, each once.
      std::sort(gaps.begin(), gaps.end(),
                [](const GapRange& a, const GapRange& b) { return a.first < b.first; });
      std::vector<GapRange> windows;
      for (GapRange g : gaps) {
        g.last = std::min(g.last, n);
        if (!windows.empty() && g.first <= windows.back().last + 1) {
          windows.back().last = std::max(windows.back().last, g.last);
        } else {
          windows.push_back(g);
        }
      }
      raw.reserve(st.raw.size() + 16);
      MyersScratch scratch;
      MyersDiff<Ids> gap_diff(old_ids, new_ids, line_deadline, raw, scratch);
      Anchor copied_to{0, 0};  // kept numbering
      for (const GapRange& window : windows) {
        const Anchor start = window.first == 0 ? Anchor{0, 0} : st.anchors[window.first - 1];
        copy_kept(copied_to, window.first == 0 ? Anchor{0, 0} : kept_point(start));
        size_t old_at = start.first;
        size_t new_at = start.second;
        const size_t through = window.last < n ? window.last + 1 : n;
        diff_gaps_to_anchors(
            gap_diff, old_ids, new_ids,
            std::span<const Anchor>(st.anchors).subspan(window.first, through - window.first),
            old_at, new_at, raw);
        report_.stretches_searched += window.last - window.first + 1;
        if (window.last == n) {
          gap_diff.run(old_at, old_ids.size(), new_at, new_ids.size());
          copied_to = kept_end;
        } else {
          copied_to = kept_point(st.anchors[window.last]);
        }
      }
      if (windows.empty() || windows.back().last < n) copy_kept(copied_to, kept_end);
      line_deadline_passed = line_deadline_passed || gap_diff.deadline_passed();
    }
    if (line_deadline.cancelled()) {
      // Half a search is no script to keep.
      state_.reset();
      report_.texts_kept = false;
      return {};
    }
    st.raw = std::move(raw);
    st.script_kept = !line_deadline_passed;
    st.ops = group_ops(compact_ops(st.raw, old_ids, new_ids));
  }
  report_.anchors_searched_whole = report_.anchors_searched_whole || searched_whole;
  const auto line_done = Clock::now();
  report_.line_search = line_done - cut_done;

  // Words, and the answer.
  DiffResponse response;
  std::chrono::nanoseconds word_time_used{0};
  size_t blocks_past_word_budget = 0;
  size_t blocks_too_large_for_words = 0;
  size_t blocks_past_word_deadline = 0;
  std::unordered_map<uint64_t, Block> blocks;
  blocks.reserve(st.blocks.size() + 16);
  const auto outside = [](const SideEdit& edit, size_t start, size_t len) {
    return !edit.changed || start + len <= edit.start || start >= edit.new_end;
  };
  const auto emit = [&](const Block& block, const EditOp& op) {
    for (DiffSegment s : block.source) {
      s.line_number += op.old_start;
      response.source_first_diff_line = std::min(response.source_first_diff_line, s.line_number);
      response.source_segments.push_back(s);
    }
    for (DiffSegment s : block.other) {
      s.line_number += op.new_start;
      response.other_first_diff_line = std::min(response.other_first_diff_line, s.line_number);
      response.other_segments.push_back(s);
    }
  };
  const auto plain = [&](const EditOp& op) {
    Block block;
    for (size_t i = 0; i < op.old_len; ++i) {
      add_whole(block.source, i, old_side.line(op.old_start + i));
    }
    for (size_t i = 0; i < op.new_len; ++i) {
      add_whole(block.other, i, new_side.line(op.new_start + i));
    }
    return block;
  };
  bool cancelled = false;
  for (const EditOp& op : st.ops) {
    if (op.kind == EditKind::Equal) continue;
    if (op.kind != EditKind::Replace) {
      emit(plain(op), op);
      continue;
    }
    if (outside(edits[0], op.old_start, op.old_len) &&
        outside(edits[1], op.new_start, op.new_len)) {
      const auto kept =
          st.blocks.find(block_key(edits[0].kept(op.old_start), edits[1].kept(op.new_start)));
      if (kept != st.blocks.end() && kept->second.old_len == op.old_len &&
          kept->second.new_len == op.new_len) {
        ++report_.blocks_reused;
        emit(kept->second, op);
        blocks.emplace(block_key(op.old_start, op.new_start), std::move(kept->second));
        continue;
      }
    }
    if (word_time_used >= budgets.word_phase_budget) {
      ++blocks_past_word_budget;
      emit(plain(op), op);
      continue;
    }
    std::vector<std::string_view> old_lines(op.old_len);
    std::vector<std::string_view> new_lines(op.new_len);
    for (size_t i = 0; i < op.old_len; ++i) old_lines[i] = old_side.line(op.old_start + i);
    for (size_t i = 0; i < op.new_len; ++i) new_lines[i] = new_side.line(op.new_start + i);
    const EditOp local = EditOp::replacement(0, op.old_len, 0, op.new_len);
    const SharedEnds ends = shared_ends(old_lines, new_lines, local);
    bool keep = true;
    Block block;
    if (ends.changed() > budgets.word_block_max_changed_bytes) {
      ++blocks_too_large_for_words;
      block = plain(op);
    } else {
      const Clock::time_point block_started = Clock::now();
      const Deadline word_deadline(
          block_started + std::min(budgets.word_budget, budgets.word_phase_budget - word_time_used),
          budgets.cancel);
      if (word_deadline.cancelled()) {
        cancelled = true;
        break;
      }
      ++report_.blocks_worded;
      const std::optional<LineChanges> changes =
          word_emphasis(old_lines, new_lines, local, word_deadline, ends, st.whitespace);
      word_time_used += Clock::now() - block_started;
      // A block cut short by its deadline is neither what a full search gives nor to be kept.
      if (word_deadline.passed()) {
        ++blocks_past_word_deadline;
        keep = false;
      }
      if (!changes) {
        block = plain(op);
      } else {
        block.old_len = op.old_len;
        block.new_len = op.new_len;
        for (const LineChange& change : changes->changes) {
          if (change.kind == ChangeKind::Delete) {
            add_pieces(block.source, *change.old_line, change.pieces);
          } else {
            add_pieces(block.other, *change.new_line, change.pieces);
          }
        }
      }
    }
    block.old_len = op.old_len;
    block.new_len = op.new_len;
    emit(block, op);
    if (keep) blocks.emplace(block_key(op.old_start, op.new_start), std::move(block));
  }
  st.blocks = std::move(blocks);
  const auto words_done = Clock::now();
  report_.words = word_time_used;
  report_.answer = words_done - line_done - word_time_used;
  if (cancelled) {
    report_.texts_kept = false;
    return {};
  }

  response.timed_out =
      is_slow_line_phase(std::chrono::duration_cast<std::chrono::nanoseconds>(line_done - started));
  response.simplified =
      line_deadline_passed || blocks_past_word_budget > 0 || blocks_past_word_deadline > 0;
  if (notes != nullptr) {
    notes->line_deadline_passed = line_deadline_passed;
    notes->line_work_spent = line_deadline_passed && line_work.left == 0;
    notes->line_work_used = work_allowance - line_work.left;
    notes->blocks_past_word_budget = blocks_past_word_budget;
    notes->blocks_too_large_for_words = blocks_too_large_for_words;
    notes->blocks_past_word_deadline = blocks_past_word_deadline;
  }
  return response;
}

}  // namespace twinpane::diff
