// The pieces of detect() that are useful on their own: the content limit, the
// cut at a character boundary and candidate narrowing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace langscope {

// Heuristics and classifier see at most this many bytes of a file's text,
// which bounds their cost on large files.
inline constexpr std::size_t CONTENT_LIMIT = 51200;

// The longest prefix of the UTF-8 text that is at most `limit` bytes long and
// does not end inside a character.
std::string_view truncate_to_char_boundary(std::string_view text, std::size_t limit);

// Narrows `previous` to the names that also occur in `next`, in the order of
// `previous`. An empty side, or no name in common, leaves the other side (or
// `previous`) as it is: a later strategy can narrow the candidates but never
// empty them.
std::vector<std::string_view> filter_candidates(std::span<const std::string_view> previous,
                                                std::span<const std::string_view> next);

}  // namespace langscope
