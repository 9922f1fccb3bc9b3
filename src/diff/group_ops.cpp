/*
 * Walks the raw list once, holding back either an equal run or a deletion and insertion until an
 * operation of the other sort, or the end, shows it is complete.
 */
#include "diff/group_ops.h"

#include <cassert>
#include <optional>

namespace twinpane::diff {

std::vector<EditOp> group_ops(const std::vector<EditOp>& ops) {
  std::vector<EditOp> grouped;
  std::optional<EditOp> equal;
  std::optional<EditOp> deletion;
  std::optional<EditOp> insertion;

  const auto emit_equal = [&] {
    if (equal) grouped.push_back(*equal);
    equal.reset();
  };
  const auto flush_changes = [&] {
    if (deletion && insertion) {
      // Each start comes from the operation that owns that side: Delete(3, 1, 3), Insert(4, 3, 2),
      // Delete(4, 1, 5) become Replace(3, 2, 3, 2).
      grouped.push_back(EditOp::replacement(deletion->old_start, deletion->old_len,
                                            insertion->new_start, insertion->new_len));
    } else if (deletion) {
      grouped.push_back(*deletion);
    } else if (insertion) {
      grouped.push_back(*insertion);
    }
    deletion.reset();
    insertion.reset();
  };

  for (const EditOp& op : ops) {
    switch (op.kind) {
      case EditKind::Equal:
        flush_changes();
        if (equal) {
          equal->old_len += op.old_len;
          equal->new_len += op.new_len;
        } else {
          equal = op;
        }
        break;
      case EditKind::Delete:
        emit_equal();
        // Growing the length alone is enough only because deletions between two equal runs follow
        // on in the old sequence, even with an insertion between them.
        if (deletion)
          deletion->old_len += op.old_len;
        else
          deletion = op;
        break;
      case EditKind::Insert:
        emit_equal();
        if (insertion)
          insertion->new_len += op.new_len;
        else
          insertion = op;
        break;
      case EditKind::Replace:
        // Replacements are what this makes; the search's raw list never holds one.
        assert(false && "raw edit list holds a replacement");
        break;
    }
  }
  // At most one of these two calls appends, so their order is free.
  emit_equal();
  flush_changes();
  return grouped;
}

}  // namespace twinpane::diff
