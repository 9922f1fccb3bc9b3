#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/edit_op.h"
#include "diff/whitespace.h"

namespace twinpane::diff {

// Above this many lines on either side, lines are diffed as integer ids.
inline constexpr size_t DISTINCT_ID_THRESHOLD = 100;

// The edit script of two line lists; positions are line numbers. Lines are equal when they are
// under `compared` (whitespace.h). Large inputs are mapped to ids first so that the search
// compares and hashes integers instead of text; the script is the same. The ids come from the
// lines as they are, hashed and compared in their form under the choice, so no line is copied.
// `deadline_passed`, when given, is set when the search reached the deadline.
std::vector<EditOp> compute_line_diff(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines,
                                      Deadline deadline, bool* deadline_passed = nullptr,
                                      Whitespace compared = Whitespace::Exact);

// The line diff without the id mapping, whatever the size, on the lines' compared forms
// (comparable_lines); the reference the mapping must match.
std::vector<EditOp> compute_line_diff_by_text(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              Deadline deadline, bool* deadline_passed = nullptr,
                                              Whitespace compared = Whitespace::Exact);

// Ids for the lines of both sides: the first new text (source lines first, then other lines)
// gets the next id from 0 on, a text equal under `compared` on either side the same id.
void map_line_ids(const std::vector<std::string_view>& old_lines,
                  const std::vector<std::string_view>& new_lines, std::vector<uint32_t>& old_ids,
                  std::vector<uint32_t>& new_ids, Whitespace compared = Whitespace::Exact);

}  // namespace twinpane::diff
