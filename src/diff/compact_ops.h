#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "diff/edit_op.h"

namespace twinpane::diff {

namespace compact_detail {

inline constexpr uint32_t kNone = UINT32_MAX;

// The raw list as a doubly linked list over one array: sliding inserts and removes equal runs
// in the middle of the list, which must not cost a move of everything behind them.
struct OpList {
  struct Node {
    EditOp op;
    uint32_t prev;
    uint32_t next;
  };
  std::vector<Node> nodes;
  uint32_t head = kNone;

  explicit OpList(const std::vector<EditOp>& ops) {
    nodes.reserve(ops.size() + ops.size() / 2 + 4);
    for (const EditOp& op : ops) {
      const auto index = static_cast<uint32_t>(nodes.size());
      nodes.push_back({op, index == 0 ? kNone : index - 1, kNone});
      if (index > 0) nodes[index - 1].next = index;
    }
    head = nodes.empty() ? kNone : 0;
  }

  uint32_t prev(uint32_t i) const { return nodes[i].prev; }
  uint32_t next(uint32_t i) const { return nodes[i].next; }
  EditOp& op(uint32_t i) { return nodes[i].op; }

  void remove(uint32_t i) {
    const Node& node = nodes[i];
    if (node.prev != kNone)
      nodes[node.prev].next = node.next;
    else
      head = node.next;
    if (node.next != kNone) nodes[node.next].prev = node.prev;
  }

  uint32_t insert_after(uint32_t at, const EditOp& op) {
    const auto index = static_cast<uint32_t>(nodes.size());
    const uint32_t after = nodes[at].next;
    nodes.push_back({op, at, after});
    nodes[at].next = index;
    if (after != kNone) nodes[after].prev = index;
    return index;
  }

  uint32_t insert_before(uint32_t at, const EditOp& op) {
    const auto index = static_cast<uint32_t>(nodes.size());
    const uint32_t before = nodes[at].prev;
    nodes.push_back({op, before, at});
    nodes[at].prev = index;
    if (before != kNone)
      nodes[before].next = index;
    else
      head = index;
    return index;
  }

  // Swaps the neighbours `first` and `second` (second directly follows first).
  void swap_neighbours(uint32_t first, uint32_t second) {
    const uint32_t before = nodes[first].prev;
    const uint32_t after = nodes[second].next;
    if (before != kNone)
      nodes[before].next = second;
    else
      head = second;
    if (after != kNone) nodes[after].prev = first;
    nodes[second].prev = before;
    nodes[second].next = first;
    nodes[first].prev = second;
    nodes[first].next = after;
  }

  std::vector<EditOp> to_vector() const {
    size_t count = 0;
    for (uint32_t i = head; i != kNone; i = nodes[i].next) ++count;
    std::vector<EditOp> ops;
    ops.reserve(count);
    for (uint32_t i = head; i != kNone; i = nodes[i].next) ops.push_back(nodes[i].op);
    return ops;
  }
};

template <class Seq>
class Compactor {
 public:
  Compactor(OpList& list, Seq old_items, Seq new_items)
      : list_(list), old_(old_items), new_(new_items) {}

  void pass(EditKind kind) {
    uint32_t i = list_.head;
    while (i != kNone) {
      if (list_.op(i).kind == kind) {
        i = slide_down(slide_up(i));
      }
      i = list_.next(i);
    }
  }

 private:
  // A run's own side: the old items of a deletion, the new items of an insertion.
  static size_t own_start(const EditOp& op) {
    return op.kind == EditKind::Insert ? op.new_start : op.old_start;
  }
  static size_t own_len(const EditOp& op) {
    return op.kind == EditKind::Insert ? op.new_len : op.old_len;
  }
  static void grow(EditOp& op, size_t by) {
    (op.kind == EditKind::Insert ? op.new_len : op.old_len) += by;
  }
  static bool opposite(EditKind a, EditKind b) {
    return (a == EditKind::Delete && b == EditKind::Insert) ||
           (a == EditKind::Insert && b == EditKind::Delete);
  }

  // Item `i` of a run; an equal run's items are its old items.
  decltype(auto) item(const EditOp& op, size_t i) const {
    return op.kind == EditKind::Insert ? new_[op.new_start + i] : old_[op.old_start + i];
  }

  // The new equal run that comes to stand next to a slid run: on the run's own side it starts at
  // `own`, on the other side at `other`.
  static EditOp equal_beside(const EditOp& run, size_t own, size_t other, size_t len) {
    return run.kind == EditKind::Insert ? EditOp::equal(other, own, len)
                                        : EditOp::equal(own, other, len);
  }

  uint32_t slide_up(uint32_t r) {
    for (uint32_t p = list_.prev(r); p != kNone; p = list_.prev(r)) {
      EditOp& before = list_.op(p);
      EditOp& run = list_.op(r);
      if (before.kind == EditKind::Equal) {
        const size_t limit = std::min(before.old_len, own_len(run));
        size_t n = 0;
        while (n < limit &&
               item(before, before.old_len - 1 - n) == item(run, own_len(run) - 1 - n)) {
          ++n;
        }
        if (n == 0) {
          if (before.old_len > 0) break;
          list_.remove(p);
          continue;
        }
        run.old_start -= n;
        run.new_start -= n;
        before.old_len -= n;
        before.new_len -= n;
        const uint32_t after = list_.next(r);
        if (after != kNone && list_.op(after).kind == EditKind::Equal) {
          EditOp& follow = list_.op(after);
          follow.old_start -= n;
          follow.new_start -= n;
          follow.old_len += n;
          follow.new_len += n;
        } else {
          const size_t other_end = run.kind == EditKind::Insert ? before.old_start + before.old_len
                                                                : before.new_start + before.new_len;
          list_.insert_after(
              r, equal_beside(list_.op(r), own_start(list_.op(r)) + own_len(list_.op(r)), other_end,
                              n));
        }
        if (list_.op(p).old_len == 0) list_.remove(p);
      } else if (opposite(before.kind, run.kind)) {
        list_.swap_neighbours(p, r);
      } else {
        grow(before, own_len(run));
        list_.remove(r);
        r = p;
      }
    }
    return r;
  }

  uint32_t slide_down(uint32_t r) {
    for (uint32_t x = list_.next(r); x != kNone; x = list_.next(r)) {
      EditOp& after = list_.op(x);
      EditOp& run = list_.op(r);
      if (after.kind == EditKind::Equal) {
        const size_t limit = std::min(after.old_len, own_len(run));
        size_t n = 0;
        while (n < limit && item(after, n) == item(run, n)) ++n;
        if (n == 0) {
          if (after.old_len > 0) break;
          list_.remove(x);
          continue;
        }
        run.old_start += n;
        run.new_start += n;
        after.old_start += n;
        after.new_start += n;
        after.old_len -= n;
        after.new_len -= n;
        const uint32_t before = list_.prev(r);
        if (before != kNone && list_.op(before).kind == EditKind::Equal) {
          EditOp& precede = list_.op(before);
          precede.old_len += n;
          precede.new_len += n;
        } else {
          const size_t other_start =
              run.kind == EditKind::Insert ? after.old_start : after.new_start;
          list_.insert_before(
              r, equal_beside(list_.op(r), own_start(list_.op(r)) - n, other_start - n, n));
        }
        if (list_.op(x).old_len == 0) list_.remove(x);
      } else if (opposite(after.kind, run.kind)) {
        list_.swap_neighbours(r, x);
      } else {
        grow(run, own_len(after));
        list_.remove(x);
      }
    }
    return r;
  }

  OpList& list_;
  Seq old_;
  Seq new_;
};

}  // namespace compact_detail

// Slides every deletion, then every insertion, as far up and then as far down among equal items
// as it goes, swapping past runs of the other kind and joining runs of its own kind. A run that
// meets no other run ends at the lowest position it can take, so that equal scripts come out for
// equal inputs however the search happened to split them.
template <class Seq>
std::vector<EditOp> compact_ops(const std::vector<EditOp>& ops, Seq old_items, Seq new_items) {
  compact_detail::OpList list(ops);
  compact_detail::Compactor<Seq> compactor(list, old_items, new_items);
  compactor.pass(EditKind::Delete);
  compactor.pass(EditKind::Insert);
  return list.to_vector();
}

// The same, releasing the raw list as soon as it has been copied into the linked list: a
// replaced block of millions of words has a raw list of millions of operations.
template <class Seq>
std::vector<EditOp> compact_ops(std::vector<EditOp>&& ops, Seq old_items, Seq new_items) {
  compact_detail::OpList list(ops);
  ops = std::vector<EditOp>();
  compact_detail::Compactor<Seq> compactor(list, old_items, new_items);
  compactor.pass(EditKind::Delete);
  compactor.pass(EditKind::Insert);
  return list.to_vector();
}

}  // namespace twinpane::diff
