#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "diff/edit_op.h"

namespace twinpane::diff::testing {

// Checks that `ops` is a finished script of `old_items` against `new_items`: each side covered
// in order without gaps (a Delete's position on the new side and an Insert's on the old side are
// not positions of items and are not checked), no empty operation, no neighbouring equal runs or
// neighbouring changes, equal runs really equal, and replaying the script turns old into new.
template <class T>
::testing::AssertionResult is_finished_script(const std::vector<EditOp>& ops,
                                              std::span<const T> old_items,
                                              std::span<const T> new_items) {
  size_t old_at = 0;
  size_t new_at = 0;
  std::vector<T> replayed;
  for (size_t i = 0; i < ops.size(); ++i) {
    const EditOp& op = ops[i];
    const std::string where = "operation " + std::to_string(i);
    const bool has_old = op.kind != EditKind::Insert;
    const bool has_new = op.kind != EditKind::Delete;
    if (has_old && (op.old_start != old_at || op.old_len == 0)) {
      return ::testing::AssertionFailure() << where << ": old range out of order or empty";
    }
    if (has_new && (op.new_start != new_at || op.new_len == 0)) {
      return ::testing::AssertionFailure() << where << ": new range out of order or empty";
    }
    if ((!has_old && op.old_len != 0) || (!has_new && op.new_len != 0)) {
      return ::testing::AssertionFailure() << where << ": a one-sided change with two sides";
    }
    if (i > 0 && (ops[i - 1].kind == EditKind::Equal) == (op.kind == EditKind::Equal)) {
      return ::testing::AssertionFailure() << where << ": neighbour of the same sort";
    }
    if (op.kind == EditKind::Equal) {
      if (op.old_len != op.new_len) {
        return ::testing::AssertionFailure() << where << ": equal run of unequal lengths";
      }
      for (size_t k = 0; k < op.old_len; ++k) {
        if (!(old_items[op.old_start + k] == new_items[op.new_start + k])) {
          return ::testing::AssertionFailure() << where << ": equal run of unequal items";
        }
        replayed.push_back(old_items[op.old_start + k]);
      }
    } else if (has_new) {
      for (size_t k = 0; k < op.new_len; ++k) replayed.push_back(new_items[op.new_start + k]);
    }
    if (has_old) old_at += op.old_len;
    if (has_new) new_at += op.new_len;
  }
  if (old_at != old_items.size() || new_at != new_items.size()) {
    return ::testing::AssertionFailure() << "script stops short of the end";
  }
  if (!std::equal(replayed.begin(), replayed.end(), new_items.begin(), new_items.end())) {
    return ::testing::AssertionFailure() << "replaying the script does not give the new side";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace twinpane::diff::testing
