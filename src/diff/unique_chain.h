#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "diff/item_hash.h"

namespace twinpane::diff {

// The items that occur exactly once in old [a0, a1) and exactly once in new [b0, b1), paired up
// and cut down to the longest chain that ascends on both sides (a longest increasing
// subsequence of their new positions, taken in old order). Costs O(n log n) in the size of the
// stretches whatever they hold: this is the matcher the search falls back on once its deadline
// has passed, so it must stay cheap on inputs the search found too hard.
template <class Seq>
std::vector<std::pair<uint32_t, uint32_t>> unique_chain(const Seq& old_items, const Seq& new_items,
                                                        size_t a0, size_t a1, size_t b0,
                                                        size_t b1) {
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

  // Patience sorting: tails[k] is the pair ending the best chain of length k + 1 found so far
  // (the one with the smallest new position); each pair remembers the pair before it.
  std::vector<uint32_t> tails;
  std::vector<uint32_t> before(pairs.size());
  constexpr uint32_t kNone = UINT32_MAX;
  for (size_t p = 0; p < pairs.size(); ++p) {
    const uint32_t new_pos = pairs[p].second;
    const auto at = std::lower_bound(tails.begin(), tails.end(), new_pos,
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

}  // namespace twinpane::diff
