#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace twinpane::diff {

// Every search step of the engine is bounded by a point on the monotonic clock.
using Clock = std::chrono::steady_clock;

// An allowance of search steps (diagonals visited by the Myers search) shared by every search of
// one diff. The clock alone lets a hard input spend the whole time budget before the cheap
// fallback starts; counting the work stops such a search once it has done more than its input's
// size makes worth while, and, unlike the clock, it stops at the same place on every run.
struct SearchWork {
  uint64_t left;
};

// The point a search must stop at, and the caller's cancel flag, read at the same checks: a
// request whose answer nobody wants any more finds every deadline passed, and the engine's own
// give-up paths bring it home. The flag is optional and only ever read.
// A search may also carry an allowance of work, which then counts as passed once used up.
struct Deadline {
  Clock::time_point at;
  const std::atomic<bool>* cancel = nullptr;
  SearchWork* work = nullptr;

  Deadline(Clock::time_point at, const std::atomic<bool>* cancel = nullptr,
           SearchWork* work = nullptr)
      : at(at), cancel(cancel), work(work) {}
  bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
  bool work_spent() const { return work != nullptr && work->left == 0; }
  bool passed() const { return work_spent() || Clock::now() > at || cancelled(); }
  // Counts `steps` of search against the allowance, if there is one.
  void charge(uint64_t steps) const {
    if (work != nullptr) work->left -= steps < work->left ? steps : work->left;
  }
};

enum class EditKind : uint8_t { Equal, Delete, Insert, Replace };

// One entry of an edit script. A Delete keeps the position in the new sequence where its items
// stood and an Insert the position in the old sequence where its items go; only grouping makes a
// Replace.
struct EditOp {
  EditKind kind;
  size_t old_start;
  size_t old_len;
  size_t new_start;
  size_t new_len;

  static EditOp equal(size_t old_start, size_t new_start, size_t len) {
    return {EditKind::Equal, old_start, len, new_start, len};
  }
  static EditOp deletion(size_t old_start, size_t old_len, size_t new_start) {
    return {EditKind::Delete, old_start, old_len, new_start, 0};
  }
  static EditOp insertion(size_t old_start, size_t new_start, size_t new_len) {
    return {EditKind::Insert, old_start, 0, new_start, new_len};
  }
  static EditOp replacement(size_t old_start, size_t old_len, size_t new_start, size_t new_len) {
    return {EditKind::Replace, old_start, old_len, new_start, new_len};
  }

  bool operator==(const EditOp&) const = default;
};

// Appends an equal run to a raw list, joining it to an equal run that ends where it starts. The
// search and the anchoring produce long chains of such runs (one per anchor); joined, the list
// stays as short as the number of changes, and compaction slides through a joined run exactly
// as through the chain.
inline void append_equal(std::vector<EditOp>& ops, size_t old_start, size_t new_start, size_t len) {
  if (!ops.empty()) {
    EditOp& last = ops.back();
    if (last.kind == EditKind::Equal && last.old_start + last.old_len == old_start &&
        last.new_start + last.new_len == new_start) {
      last.old_len += len;
      last.new_len += len;
      return;
    }
  }
  ops.push_back(EditOp::equal(old_start, new_start, len));
}

}  // namespace twinpane::diff
