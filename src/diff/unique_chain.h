#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "diff/item_hash.h"

namespace twinpane::diff {

// The items that occur exactly once in old [a0, a1) and exactly once in new [b0, b1), paired up
// and cut down to the longest chain that ascends on both sides (a longest increasing
// subsequence of their new positions, taken in old order). Costs O(n log n) in the size of the
// stretches whatever they hold: this is the matcher the search falls back on once its deadline
// has passed, so it must stay cheap on inputs the search found too hard.
namespace unique_chain_detail {

// The longest chain of `pairs` (sorted by old position) that also ascends in new position.
// Patience sorting: tails[k] is the pair ending the best chain of length k + 1 found so far (the
// one with the smallest new position); each pair remembers the pair before it.
inline std::vector<std::pair<uint32_t, uint32_t>> longest_chain(
    const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  std::vector<uint32_t> tails;
  std::vector<uint32_t> before(pairs.size());
  constexpr uint32_t kNone = UINT32_MAX;
  for (size_t p = 0; p < pairs.size(); ++p) {
    const uint32_t new_pos = pairs[p].second;
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), new_pos,
                         [&](uint32_t t, uint32_t pos) { return pairs[t].second < pos; });
    before[p] = at == tails.begin() ? kNone : *(at - 1);
    if (at == tails.end()) {
      tails.push_back(static_cast<uint32_t>(p));
    } else {
      *at = static_cast<uint32_t>(p);
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> chain(tails.size());
  uint32_t p = tails.empty() ? kNone : tails.back();
  for (size_t k = chain.size(); k-- > 0; p = before[p]) chain[k] = pairs[p];
  return chain;
}

// Line and word ids are dense (0, 1, 2, ... in order of first appearance), so over a stretch
// that holds a fair share of them, plain arrays indexed by id count faster and in less memory
// than a hash table, and the pairs come out in old order without sorting. Answers false when
// the ids are too sparse for that.
inline bool unique_pairs_by_id(std::span<const uint32_t> old_items,
                               std::span<const uint32_t> new_items, size_t a0, size_t a1, size_t b0,
                               size_t b1, std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  uint32_t largest = 0;
  for (size_t i = a0; i < a1; ++i) largest = std::max(largest, old_items[i]);
  if (largest > 2 * (a1 - a0 + b1 - b0) + 1024) return false;
  // Per id: how often it occurs in the old stretch and in the new one (stopping at 2), and its
  // new position.
  std::vector<uint8_t> counts(size_t{largest} + 1, 0);
  std::vector<uint32_t> new_pos(size_t{largest} + 1);
  for (size_t i = a0; i < a1; ++i) {
    uint8_t& c = counts[old_items[i]];
    if ((c & 3) < 2) ++c;
  }
  for (size_t j = b0; j < b1; ++j) {
    const uint32_t id = new_items[j];
    if (id > largest) continue;
    uint8_t& c = counts[id];
    if ((c & 3) == 0 || (c >> 2) >= 2) continue;
    c = static_cast<uint8_t>(c + 4);
    new_pos[id] = static_cast<uint32_t>(j);
  }
  for (size_t i = a0; i < a1; ++i) {
    const uint32_t id = old_items[i];
    if (counts[id] == (1 | 4)) pairs.emplace_back(static_cast<uint32_t>(i), new_pos[id]);
  }
  return true;
}

}  // namespace unique_chain_detail

template <class Seq>
std::vector<std::pair<uint32_t, uint32_t>> unique_chain(const Seq& old_items, const Seq& new_items,
                                                        size_t a0, size_t a1, size_t b0,
                                                        size_t b1) {
  using Item = std::remove_cvref_t<decltype(old_items[0])>;
  if constexpr (std::is_same_v<Item, uint32_t>) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    if (unique_chain_detail::unique_pairs_by_id(
            std::span<const uint32_t>(old_items.data(), old_items.size()),
            std::span<const uint32_t>(new_items.data(), new_items.size()), a0, a1, b0, b1, pairs)) {
      return unique_chain_detail::longest_chain(pairs);
    }
  }
  struct Slot {
    uint32_t tag;
    uint32_t old_pos;
    uint32_t new_pos;
    uint8_t old_count;  // 0: empty slot; counts stop at 2
    uint8_t new_count;
  };
  const size_t capacity = table_capacity(a1 - a0);
  const size_t mask = capacity - 1;
  std::vector<Slot> slots(capacity, Slot{0, 0, 0, 0, 0});
  for (size_t i = a0; i < a1; ++i) {
    const uint64_t h = hash_item(old_items[i]);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& slot = slots[s];
      if (slot.old_count == 0) {
        slot = {tag, static_cast<uint32_t>(i), 0, 1, 0};
        break;
      }
      if (slot.tag == tag && old_items[slot.old_pos] == old_items[i]) {
        if (slot.old_count < 2) ++slot.old_count;
        break;
      }
    }
  }
  // New items absent from the old stretch cannot pair up, so they are looked up, never added.
  for (size_t j = b0; j < b1; ++j) {
    const uint64_t h = hash_item(new_items[j]);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& slot = slots[s];
      if (slot.old_count == 0) break;
      if (slot.tag == tag && old_items[slot.old_pos] == new_items[j]) {
        if (slot.new_count < 2) ++slot.new_count;
        slot.new_pos = static_cast<uint32_t>(j);
        break;
      }
    }
  }

  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const Slot& slot : slots) {
    if (slot.old_count == 1 && slot.new_count == 1) pairs.emplace_back(slot.old_pos, slot.new_pos);
  }
  slots.clear();
  slots.shrink_to_fit();
  std::sort(pairs.begin(), pairs.end());

  return unique_chain_detail::longest_chain(pairs);
}

}  // namespace twinpane::diff
