#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "diff/edit_op.h"
#include "diff/unique_chain.h"

namespace twinpane::diff {

// The two diagonal arrays of a Myers run. The caller keeps them between runs so that the many
// small stretches of one diff reuse one allocation. They are left uninitialised: every entry the
// search reads was written earlier in the same search, and a large array the search gives up on
// early (a passed deadline) then costs no memory beyond the pages it touched.
struct MyersScratch {
  std::unique_ptr<ptrdiff_t[]> forward;
  std::unique_ptr<ptrdiff_t[]> backward;
  size_t size = 0;
};

// Myers' O(ND) difference search in linear space: find the middle snake of a stretch, split the
// stretch there and recurse. Appends raw Equal, Delete and Insert operations to `out`.
//
// Once the deadline has passed (or the search work it allows is used up) the search gives up,
// and every stretch still to be diffed is matched by a cheap method instead: items unique on
// both sides of the stretch are chained (patience anchors), the gaps between them are matched the
// same way, a gap that has become small is searched in full (its cost is bounded by its size),
// and a large gap without any such item becomes a deletion and an insertion around its common
// prefix and suffix. The script stays correct and keeps most equal items where giving up
// outright would mark whole files changed.
//
// `Seq` is any cheap view of a sequence with size() and operator[] giving comparable items.
template <class Seq>
class MyersDiff {
 public:
  MyersDiff(Seq old_items, Seq new_items, Deadline deadline, std::vector<EditOp>& out,
            MyersScratch& scratch)
      : old_(old_items), new_(new_items), deadline_(deadline), out_(out), scratch_(scratch) {}

  // Diffs old [a0, a1) against new [b0, b1). The arrays are sized for this stretch; the
  // recursive calls inside it index a sub-range of them.
  void run(size_t a0, size_t a1, size_t b0, size_t b1) {
    const size_t dmax = (a1 - a0 + b1 - b0 + 1) / 2 + 1;
    // Indexes run from -dmax to +dmax, so the centre sits dmax entries in.
    const size_t size = 2 * dmax + 1;
    if (scratch_.size < size) {
      scratch_.forward = std::make_unique_for_overwrite<ptrdiff_t[]>(size);
      scratch_.backward = std::make_unique_for_overwrite<ptrdiff_t[]>(size);
      scratch_.size = size;
    }
    vf_ = scratch_.forward.get() + dmax;
    vb_ = scratch_.backward.get() + dmax;
    diff_stretch(a0, a1, b0, b1, 0);
  }

  // Whether a search of this diff reached the deadline, so that part of it was matched by the
  // fallback.
  bool deadline_passed() const { return deadline_passed_; }

 private:
  // Past the deadline, stretches of at most this many items (both sides) are still searched in
  // full: the search over them costs at most this squared per item, and most gaps between
  // unique anchors are this small.
  static constexpr size_t kSearchedInFull = 64;
  // Past the deadline, gaps are matched by unique items at most this many levels deep, so that a
  // hostile input cannot make the fallback quadratic.
  static constexpr unsigned kMaxFallbackDepth = 16;

  void diff_stretch(size_t a0, size_t a1, size_t b0, size_t b1, unsigned depth) {
    size_t prefix = 0;
    while (a0 + prefix < a1 && b0 + prefix < b1 && old_[a0 + prefix] == new_[b0 + prefix]) {
      ++prefix;
    }
    if (prefix > 0) append_equal(out_, a0, b0, prefix);
    a0 += prefix;
    b0 += prefix;

    size_t suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && old_[a1 - 1 - suffix] == new_[b1 - 1 - suffix]) {
      ++suffix;
    }
    a1 -= suffix;
    b1 -= suffix;

    if (a0 == a1 && b0 == b1) {
      // Nothing between prefix and suffix.
    } else if (b0 == b1) {
      out_.push_back(EditOp::deletion(a0, a1 - a0, b0));
    } else if (a0 == a1) {
      out_.push_back(EditOp::insertion(a0, b0, b1 - b0));
    } else if (auto split = find_split_point(a0, a1, b0, b1)) {
      diff_stretch(a0, split->first, b0, split->second, depth);
      diff_stretch(split->first, a1, split->second, b1, depth);
    } else if (deadline_passed_) {
      match_past_deadline(a0, a1, b0, b1, depth);
    } else {
      out_.push_back(EditOp::deletion(a0, a1 - a0, b0));
      out_.push_back(EditOp::insertion(a0, b0, b1 - b0));
    }

    if (suffix > 0) append_equal(out_, a1, b1, suffix);
  }

  // The fallback of a stretch whose first and last items differ, once the deadline has passed.
  void match_past_deadline(size_t a0, size_t a1, size_t b0, size_t b1, unsigned depth) {
    if (a1 - a0 + b1 - b0 <= kSearchedInFull && !search_in_full_) {
      search_in_full_ = true;
      diff_stretch(a0, a1, b0, b1, depth);
      search_in_full_ = false;
      return;
    }
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    if (depth < kMaxFallbackDepth && !deadline_.cancelled())
      chain = unique_chain(old_, new_, a0, a1, b0, b1);
    if (chain.empty()) {
      out_.push_back(EditOp::deletion(a0, a1 - a0, b0));
      out_.push_back(EditOp::insertion(a0, b0, b1 - b0));
      return;
    }
    size_t old_at = a0;
    size_t new_at = b0;
    for (const auto& [x, y] : chain) {
      diff_stretch(old_at, x, new_at, y, depth + 1);
      append_equal(out_, x, y, 1);
      old_at = x + 1;
      new_at = y + 1;
    }
    diff_stretch(old_at, a1, new_at, b1, depth + 1);
  }

  // The middle snake of a stretch whose first and last items differ on the two sides. Returns
  // the point where the stretch splits into two halves of about equal edit cost, or nothing once
  // the deadline has passed (unless the stretch is being searched in full).
  std::optional<std::pair<size_t, size_t>> find_split_point(size_t a0, size_t a1, size_t b0,
                                                            size_t b1) {
    const auto n = static_cast<ptrdiff_t>(a1 - a0);
    const auto m = static_cast<ptrdiff_t>(b1 - b0);
    const ptrdiff_t delta = n - m;
    const bool odd = delta % 2 != 0;
    const ptrdiff_t dmax = (n + m + 1) / 2 + 1;
    ptrdiff_t* vf = vf_;
    ptrdiff_t* vb = vb_;
    vf[1] = 0;
    vb[1] = 0;
    for (ptrdiff_t d = 0; d < dmax; ++d) {
      // Step d visits d + 1 diagonals in each direction.
      deadline_.charge(2 * static_cast<uint64_t>(d) + 2);
      // A cancelled request stops even a stretch being searched in full: nobody reads its answer.
      if (deadline_.cancelled() || (!search_in_full_ && (deadline_passed_ || deadline_.passed()))) {
        deadline_passed_ = true;
        return std::nullopt;
      }

      for (ptrdiff_t k = d; k >= -d; k -= 2) {
        ptrdiff_t x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
        ptrdiff_t y = x - k;
        const ptrdiff_t x0 = x;
        const ptrdiff_t y0 = y;
        while (x < n && y < m && old_[a0 + x] == new_[b0 + y]) {
          ++x;
          ++y;
        }
        vf[k] = x;
        if (odd && std::abs(k - delta) <= d - 1 && vf[k] + vb[delta - k] >= n) {
          return std::pair{a0 + x0, b0 + y0};
        }
      }

      for (ptrdiff_t k = d; k >= -d; k -= 2) {
        ptrdiff_t x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
        ptrdiff_t y = x - k;
        while (x < n && y < m && old_[a1 - 1 - x] == new_[b1 - 1 - y]) {
          ++x;
          ++y;
        }
        vb[k] = x;
        if (!odd && std::abs(k - delta) <= d && vb[k] + vf[delta - k] >= n) {
          return std::pair{a1 - x, b1 - y};
        }
      }
    }
    return std::nullopt;
  }

  Seq old_;
  Seq new_;
  Deadline deadline_;
  std::vector<EditOp>& out_;
  MyersScratch& scratch_;
  ptrdiff_t* vf_ = nullptr;
  ptrdiff_t* vb_ = nullptr;
  bool deadline_passed_ = false;  // the clock only moves on, so once passed it stays passed
  bool search_in_full_ = false;
};

}  // namespace twinpane::diff
