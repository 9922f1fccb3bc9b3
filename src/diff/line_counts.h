#pragma once

#include <cstddef>
#include <string_view>

#include "diff/diff_request.h"

namespace twinpane::diff {

// How many lines one text gains and loses against another: a file list's summary of a diff.
struct LineCounts {
  size_t added = 0;
  size_t removed = 0;

  bool operator==(const LineCounts&) const = default;
};

// The lines of `text` as split_lines cuts them, counted without cutting: every terminator (LF,
// CRLF, lone CR) ends one, and text after the last is one more.
size_t count_lines(std::string_view text);

// The lines `other` adds and `source` loses in the line diff the window paints (stages 1 to 7 of
// diff.h) under `budgets`' whitespace choice: a replaced block counts its lines on both sides,
// and lines equal under the choice count nowhere. A diff that reaches its budgets counts more
// lines than a full search would, never fewer than changed; a cancelled one counts nothing
// worth keeping.
LineCounts count_changed_lines(std::string_view source, std::string_view other,
                               const DiffBudgets& budgets = {});

}  // namespace twinpane::diff
