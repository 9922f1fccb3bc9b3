#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"

namespace twinpane::diff {

// Above this many lines on either side, lines are diffed as integer ids.
inline constexpr size_t DISTINCT_ID_THRESHOLD = 100;

// The edit script of two line lists; positions are line numbers. Large inputs are mapped to ids
// first so that the search compares and hashes integers instead of text; the script is the same.
// `deadline_passed`, when given, is set when the search reached the deadline.
std::vector<EditOp> compute_line_diff(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines,
                                      Deadline deadline, bool* deadline_passed = nullptr);

// The line diff without the id mapping, whatever the size; the reference the mapping must match.
std::vector<EditOp> compute_line_diff_by_text(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              Deadline deadline, bool* deadline_passed = nullptr);

// Ids for the lines of both sides: the first new text (source lines first, then other lines)
// gets the next id from 0 on, an equal text on either side the same id.
void map_line_ids(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                  std::vector<uint32_t>& new_ids);

}  // namespace twinpane::diff
