#pragma once

#include <string_view>
#include <vector>

namespace twinpane::diff {

// The lines of a text, each keeping its terminator: a line feed, a carriage return followed by a
// line feed, or a lone carriage return. Text after the last terminator is a last line; an empty
// text has no lines. Line numbers everywhere are indexes into this list.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace twinpane::diff
