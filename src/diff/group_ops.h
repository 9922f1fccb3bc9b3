#pragma once

#include <vector>

#include "diff/edit_op.h"

namespace twinpane::diff {

// Turns a compacted raw list into a finished script: neighbouring equal runs join, and the
// deletions and insertions between two equal runs become one Delete, one Insert or one Replace.
// `ops` holds only Equal, Delete and Insert operations, as the search makes them.
std::vector<EditOp> group_ops(const std::vector<EditOp>& ops);

}  // namespace twinpane::diff
