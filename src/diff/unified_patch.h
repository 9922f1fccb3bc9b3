#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "diff/diff_request.h"

namespace twinpane::diff {

// The name a side without a file goes by in a patch's headers.
inline constexpr std::string_view UNTITLED_NAME = "untitled";
// Unchanged lines kept around each change; hunks whose changes are at most twice this far apart
// are one hunk, as the usual tools make them.
inline constexpr size_t PATCH_CONTEXT_LINES = 3;

// The unified patch that turns `source` into `other`, or "" when they are equal: the headers
// `--- a/SOURCE-NAME` and `+++ b/OTHER-NAME`, then hunks `@@ -start,count +start,count @@` of
// the line diff with PATCH_CONTEXT_LINES of context. `patch -p1` and `git apply` applied to the
// source text give the other text byte for byte:
//   - Lines are cut at line feeds only, as those tools cut them, and keep their own ends: a CRLF
//     line stays CRLF, and a lone carriage return stays inside its line.
//   - A last line without a line feed is followed by "\ No newline at end of file".
//   - Every byte counts, whatever `budgets.whitespace` says: a line that differs only in white
//     space must still change.
// The line diff runs within `budgets`' line budget and allowance of work; one that reaches them
// gives a larger patch, never a wrong one. The names are base names; one holding a control
// character, a quote or a backslash is written C-quoted, and one holding a space is followed by
// a tab, so that both tools read it whole.
std::string unified_patch(std::string_view source, std::string_view other,
                          std::string_view source_name, std::string_view other_name,
                          const DiffBudgets& budgets = {});

// Whether a path must be C-quoted to be read back whole from a patch header or a numstat line:
// it holds a control character, a quote or a backslash.
bool needs_quotes(std::string_view name);

// Appends `text` with the bytes a C string escapes written as escapes (\n, \", octal for the
// other control characters), without the surrounding quotes; other bytes as they are.
void append_c_escaped(std::string& out, std::string_view text);

}  // namespace twinpane::diff
