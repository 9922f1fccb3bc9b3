#include "diff/line_diff.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "diff/item_hash.h"
#include "diff/sequence_diff.h"

namespace twinpane::diff {

namespace {

// How a line is hashed and compared under each whitespace choice, straight from its text.
struct ExactForm {
  static uint64_t hash(std::string_view line) { return hash_bytes(line); }
  static bool same(std::string_view a, std::string_view b) { return a == b; }
};

struct TrimmedForm {
  static uint64_t hash(std::string_view line) { return hash_bytes(without_trailing_space(line)); }
  static bool same(std::string_view a, std::string_view b) {
    return without_trailing_space(a) == without_trailing_space(b);
  }
};

struct SpacelessForm {
  static uint64_t hash(std::string_view line) { return hash_without_space(line); }
  static bool same(std::string_view a, std::string_view b) { return same_without_space(a, b); }
};

// Ids for the lines of both sides, in order of first appearance. The table holds each distinct
// line's id, and a list by id the number of the line that first had it (old lines first, then
// new ones): four bytes where a copy of the line's view would take sixteen. The table is
// sized for every line of both sides being distinct, so that it never grows: growing a table
// holds the old and the new one at once, which on two files without a common line was the
// peak of the whole diff. `Form` says which lines are the same text (ExactForm and the like).
template <class Form>
class LineIds {
 public:
  LineIds(const std::vector<std::string_view>& old_lines,
          const std::vector<std::string_view>& new_lines)
      : old_(old_lines), new_(new_lines) {
    const size_t total = old_lines.size() + new_lines.size();
    // At most two thirds full; any size, not only a power of two, since slots are placed by
    // scaling the hash to the table's size.
    capacity_ = total + total / 2 + 16;
    // Zeroed memory from calloc costs nothing until written: a file of few distinct lines (or
    // many repeated ones) then touches a few pages of the table, not all of it.
    slots_.reset(static_cast<Slot*>(std::calloc(capacity_, sizeof(Slot))));
    if (!slots_) throw std::bad_alloc();
    first_line_.reserve(total);
  }

  // Ids for one side's lines. Each hash is computed a few lines ahead of its lookup, so that
  // the table slot can be fetched while the lines before it are looked up: large tables miss
  // the cache on nearly every lookup. A small ring holds the hashes in flight.
  void map(const std::vector<std::string_view>& lines, size_t first_number,
           std::vector<uint32_t>& ids) {
    constexpr size_t kAhead = 16;
    std::array<uint64_t, kAhead> ring{};
    const size_t n = lines.size();
    for (size_t i = 0; i < std::min(kAhead, n); ++i) ring[i] = Form::hash(lines[i]);
    ids.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t hash = ring[i % kAhead];
      if (i + kAhead < n) {
        const uint64_t ahead = Form::hash(lines[i + kAhead]);
        __builtin_prefetch(&slots_[home(ahead)]);
        ring[i % kAhead] = ahead;
      }
      ids[i] = id_of(lines[i], hash, first_number + i);
    }
  }

 private:
  struct Slot {
    uint32_t tag;
    uint32_t id_plus_one;  // 0: empty
  };

  // The first slot tried for a hash: its low half scaled to the table's size.
  size_t home(uint64_t hash) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(hash)) * capacity_) >>
                               32);
  }

  std::string_view line(uint32_t number) const {
    return number < old_.size() ? old_[number] : new_[number - old_.size()];
  }

  uint32_t id_of(std::string_view text, uint64_t hash, size_t number) {
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t s = home(hash);; s = s + 1 == capacity_ ? 0 : s + 1) {
      Slot& slot = slots_[s];
      if (slot.id_plus_one == 0) {
        const auto id = static_cast<uint32_t>(first_line_.size());
        slot = {tag, id + 1};
        first_line_.push_back(static_cast<uint32_t>(number));
        return id;
      }
      if (slot.tag == tag && Form::same(line(first_line_[slot.id_plus_one - 1]), text)) {
        return slot.id_plus_one - 1;
      }
    }
  }

  const std::vector<std::string_view>& old_;
  const std::vector<std::string_view>& new_;
  struct Free {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  std::unique_ptr<Slot[], Free> slots_;
  size_t capacity_ = 0;
  std::vector<uint32_t> first_line_;  // by id
};

template <class Form>
void map_ids_as(const std::vector<std::string_view>& old_lines,
                const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                std::vector<uint32_t>& new_ids) {
  LineIds<Form> ids(old_lines, new_lines);
  ids.map(old_lines, 0, old_ids);
  ids.map(new_lines, old_lines.size(), new_ids);
}

}  // namespace

void map_line_ids(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                  std::vector<uint32_t>& new_ids, Whitespace compared) {
  switch (compared) {
    case Whitespace::Exact:
      return map_ids_as<ExactForm>(old_lines, new_lines, old_ids, new_ids);
    case Whitespace::AtLineEnd:
      return map_ids_as<TrimmedForm>(old_lines, new_lines, old_ids, new_ids);
    case Whitespace::All:
      return map_ids_as<SpacelessForm>(old_lines, new_lines, old_ids, new_ids);
  }
}

std::vector<EditOp> compute_line_diff_by_text(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              Deadline deadline, bool* deadline_passed,
                                              Whitespace compared) {
  if (compared == Whitespace::Exact) {
    return diff_sequences(std::span<const std::string_view>(old_lines),
                          std::span<const std::string_view>(new_lines), deadline, deadline_passed);
  }
  std::unique_ptr<char[]> old_store;
  std::unique_ptr<char[]> new_store;
  std::vector<std::string_view> old_forms;
  std::vector<std::string_view> new_forms;
  comparable_lines(old_lines, compared, old_store, old_forms);
  comparable_lines(new_lines, compared, new_store, new_forms);
  return diff_sequences(std::span<const std::string_view>(old_forms),
                        std::span<const std::string_view>(new_forms), deadline, deadline_passed);
}

std::vector<EditOp> compute_line_diff(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines,
                                      Deadline deadline, bool* deadline_passed,
                                      Whitespace compared) {
  if (old_lines.size() <= DISTINCT_ID_THRESHOLD && new_lines.size() <= DISTINCT_ID_THRESHOLD) {
    return compute_line_diff_by_text(old_lines, new_lines, deadline, deadline_passed, compared);
  }
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  map_line_ids(old_lines, new_lines, old_ids, new_ids, compared);
  // Ids are given in order of first appearance, source lines first, so a new id below the
  // number of distinct old lines is a line both sides share. When they share none, every script
  // the search could find is all deletions and insertions, which compaction and grouping make
  // one replacement of everything: that answer needs no search (which would spend its whole
  // budget looking for a match that is not there).
  const uint32_t old_distinct =
      old_ids.empty() ? 0 : *std::max_element(old_ids.begin(), old_ids.end()) + 1;
  if (!old_ids.empty() && !new_ids.empty() &&
      std::none_of(new_ids.begin(), new_ids.end(),
                   [&](uint32_t id) { return id < old_distinct; })) {
    return {EditOp::replacement(0, old_ids.size(), 0, new_ids.size())};
  }
  return diff_sequences(std::span<const uint32_t>(old_ids), std::span<const uint32_t>(new_ids),
                        deadline, deadline_passed);
}

}  // namespace twinpane::diff
