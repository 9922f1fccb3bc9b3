#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "diff/compact_ops.h"
#include "diff/edit_op.h"
#include "diff/group_ops.h"
#include "diff/item_hash.h"
#include "diff/myers.h"

namespace twinpane::diff {

// A sequence here is any cheap view with size() and operator[] giving items that compare with ==
// and hash with hash_item: a span of line texts, of line or word ids, and so on. Positions fit 32
// bits: no text has four billion lines or words.

// Positions of the items that occur exactly once in `items`, ascending.
template <class Seq>
std::vector<uint32_t> unique_positions(const Seq& items) {
  // Open addressing over (hash tag, first position, count); the tag lets most probes settle
  // without comparing items.
  struct Slot {
    uint32_t tag;
    uint32_t first;
    uint32_t count;
  };
  const size_t capacity = table_capacity(items.size());
  const size_t mask = capacity - 1;
  std::vector<Slot> slots(capacity, Slot{0, 0, 0});
  for (size_t i = 0; i < items.size(); ++i) {
    const uint64_t h = hash_item(items[i]);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& slot = slots[s];
      if (slot.count == 0) {
        slot = {tag, static_cast<uint32_t>(i), 1};
        break;
      }
      if (slot.tag == tag && items[slot.first] == items[i]) {
        if (slot.count < 2) ++slot.count;
        break;
      }
    }
  }
  std::vector<uint32_t> unique;
  for (const Slot& slot : slots) {
    if (slot.count == 1) unique.push_back(slot.first);
  }
  std::sort(unique.begin(), unique.end());
  return unique;
}

// Line ids are dense (0, 1, 2, ... in order of first appearance), so a plain array counts them.
inline std::vector<uint32_t> unique_positions(const std::span<const uint32_t>& ids) {
  const uint32_t largest = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
  if (largest > 4 * ids.size() + 1024) return unique_positions<std::span<const uint32_t>>(ids);
  std::vector<uint8_t> seen(size_t{largest} + 1, 0);
  for (uint32_t id : ids) {
    if (seen[id] < 2) ++seen[id];
  }
  // Counted first so that the list is taken once at its size, not grown (which holds up to
  // twice its size while copying).
  std::vector<uint32_t> unique;
  unique.reserve(static_cast<size_t>(
      std::count_if(ids.begin(), ids.end(), [&](uint32_t id) { return seen[id] == 1; })));
  for (size_t i = 0; i < ids.size(); ++i) {
    if (seen[ids[i]] == 1) unique.push_back(static_cast<uint32_t>(i));
  }
  return unique;
}

// The raw script from (old_at, new_at) up to each anchor in turn: the equal items the stretch
// starts with, then the search of the rest. Each stretch's script depends on its items alone,
// which lets a caller that kept the anchors of an earlier diff search only the stretches an edit
// touched. Leaves (old_at, new_at) at the last anchor.
template <class Seq>
void diff_gaps_to_anchors(MyersDiff<Seq>& gap_diff, const Seq& old_items, const Seq& new_items,
                          std::span<const std::pair<uint32_t, uint32_t>> anchors, size_t& old_at,
                          size_t& new_at, std::vector<EditOp>& raw) {
  for (const auto& [old_anchor, new_anchor] : anchors) {
    size_t k = 0;
    while (old_at + k < old_anchor && new_at + k < new_anchor &&
           old_items[old_at + k] == new_items[new_at + k]) {
      ++k;
    }
    if (k > 0) append_equal(raw, old_at, new_at, k);
    gap_diff.run(old_at + k, old_anchor, new_at + k, new_anchor);
    old_at = old_anchor;
    new_at = new_anchor;
  }
}

// The raw script of two whole sequences: items that occur once on their side are matched first
// (with the same Myers search, on those items alone) and serve as anchors; the stretches between
// anchors are then diffed one by one. Anchors keep the search small on large inputs and make
// moved blocks of distinctive lines come out as the reader expects. `deadline_passed`, when
// given, is set when a search reached the deadline and the rest was matched by the fallback.
//
// The unique positions may be given (anchored_raw_ops_with): a caller that diffs a stretch of
// longer sequences counts uniqueness over the whole of them.
template <class Seq>
std::vector<EditOp> anchored_raw_ops_with(const Seq& old_items, const Seq& new_items,
                                          std::vector<uint32_t>&& old_unique_positions,
                                          std::vector<uint32_t>&& new_unique_positions,
                                          Deadline deadline, bool* deadline_passed = nullptr) {
  using Item = std::remove_cvref_t<decltype(old_items[0])>;
  MyersScratch scratch;

  std::vector<std::pair<uint32_t, uint32_t>> anchors;
  {
    // Taken over here so that they are released once the anchors are found.
    const std::vector<uint32_t> old_unique = std::move(old_unique_positions);
    const std::vector<uint32_t> new_unique = std::move(new_unique_positions);
    std::vector<Item> old_unique_items;
    std::vector<Item> new_unique_items;
    old_unique_items.reserve(old_unique.size());
    new_unique_items.reserve(new_unique.size());
    for (size_t p : old_unique) old_unique_items.push_back(old_items[p]);
    for (size_t p : new_unique) new_unique_items.push_back(new_items[p]);

    std::vector<EditOp> unique_ops;
    MyersDiff<std::span<const Item>> unique_diff(std::span<const Item>(old_unique_items),
                                                 std::span<const Item>(new_unique_items), deadline,
                                                 unique_ops, scratch);
    unique_diff.run(0, old_unique_items.size(), 0, new_unique_items.size());
    if (deadline_passed != nullptr && unique_diff.deadline_passed()) *deadline_passed = true;
    size_t anchor_count = 0;
    for (const EditOp& op : unique_ops) {
      if (op.kind == EditKind::Equal) anchor_count += op.old_len;
    }
    anchors.reserve(anchor_count);
    for (const EditOp& op : unique_ops) {
      if (op.kind != EditKind::Equal) continue;
      for (size_t i = 0; i < op.old_len; ++i) {
        anchors.emplace_back(old_unique[op.old_start + i], new_unique[op.new_start + i]);
      }
    }
  }

  std::vector<EditOp> raw;
  MyersDiff<Seq> gap_diff(old_items, new_items, deadline, raw, scratch);
  size_t old_at = 0;
  size_t new_at = 0;
  diff_gaps_to_anchors(gap_diff, old_items, new_items,
                       std::span<const std::pair<uint32_t, uint32_t>>(anchors), old_at, new_at,
                       raw);
  gap_diff.run(old_at, old_items.size(), new_at, new_items.size());
  if (deadline_passed != nullptr && gap_diff.deadline_passed()) *deadline_passed = true;
  return raw;
}

template <class Seq>
std::vector<EditOp> anchored_raw_ops(const Seq& old_items, const Seq& new_items, Deadline deadline,
                                     bool* deadline_passed = nullptr) {
  return anchored_raw_ops_with(old_items, new_items, unique_positions(old_items),
                               unique_positions(new_items), deadline, deadline_passed);
}

// The finished edit script of two sequences: covers both from start to end in order, no empty
// operation, no two neighbouring equal runs and no two neighbouring changes. A passed deadline
// makes it coarser, never wrong.
template <class Seq>
std::vector<EditOp> diff_sequences(const Seq& old_items, const Seq& new_items, Deadline deadline,
                                   bool* deadline_passed = nullptr) {
  std::vector<EditOp> raw = anchored_raw_ops(old_items, new_items, deadline, deadline_passed);
  return group_ops(compact_ops(std::move(raw), old_items, new_items));
}

}  // namespace twinpane::diff
