#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace langscope::detail {

// Binary search in a table sorted by the bytes of its keys. `key_of` maps an
// entry to its key.
template <typename Entry, typename KeyOf>
const Entry* find_sorted(std::span<const Entry> table, std::string_view key, KeyOf key_of) {
  auto it = std::lower_bound(
      table.begin(), table.end(), key,
      [&](const Entry& entry, std::string_view wanted) { return key_of(entry) < wanted; });
  if (it == table.end() || key_of(*it) != key) return nullptr;
  return &*it;
}

}  // namespace langscope::detail
