// The word diff of a replaced block when white space does not all count. Each line is cut into
// words as for the full word diff (split_words.h); the white space that does not count is left
// out of the words compared, and every line ends in one stand-in word for its end, the same on
// both sides, so that the diff still lines up line ends whatever white space and terminator they
// hold. Under AtLineEnd the white space at a line's end goes into that stand-in; under All every
// white-space word is left out as well. What is left out is never emphasized, and the stand-in
// covers it, so the pieces still tile each line. The match rule (passes) counts the words
// compared, stand-ins included.

#include <algorithm>

#include "diff/item_hash.h"
#include "diff/line_changes_detail.h"
#include "diff/sequence_diff.h"
#include "diff/split_words.h"
#include "diff/whitespace.h"

namespace twinpane::diff::line_changes_detail {

namespace {

bool all_space(std::string_view token) {
  return std::all_of(token.begin(), token.end(), is_space_byte);
}

// One side of a block: its words, where each line's words start, and the items compared with
// their first word (a line's stand-in points at its trailing white space, maybe none).
struct WhitespaceTokens {
  const std::vector<std::string_view>& lines;
  size_t start;
  std::vector<std::string_view> tokens;
  std::vector<uint32_t> line_first;  // first word of each line, then the word count
  std::vector<uint32_t> ids;         // the items compared
  std::vector<uint32_t> item_token;  // each item's word; a stand-in's is its line's end
  std::vector<bool> is_line_end;     // by item
  bool cut_short = false;

  WhitespaceTokens(const std::vector<std::string_view>& all_lines, size_t first_line, size_t count,
                   Whitespace choice, TextInterner& interner, uint32_t line_end_id,
                   Deadline deadline)
      : lines(all_lines), start(first_line) {
    line_first.reserve(count + 1);
    cut_short = !cut_lines_in_time(count, deadline, [&](size_t i) -> size_t {
      const std::string_view line = all_lines[first_line + i];
      const auto first = static_cast<uint32_t>(tokens.size());
      line_first.push_back(first);
      split_words(line, tokens);
      // The words of the line's trailing white space, terminator included.
      auto trailing = static_cast<uint32_t>(tokens.size());
      while (trailing > first && all_space(tokens[trailing - 1])) --trailing;
      for (uint32_t t = first; t < trailing; ++t) {
        if (choice == Whitespace::All && all_space(tokens[t])) continue;
        ids.push_back(interner.intern(tokens[t]));
        item_token.push_back(t);
        is_line_end.push_back(false);
      }
      ids.push_back(line_end_id);
      item_token.push_back(trailing);
      is_line_end.push_back(true);
      return line.size() + 16;
    });
    if (cut_short) return;
    line_first.push_back(static_cast<uint32_t>(tokens.size()));
  }

  // Marks the words of items [from, from + count) as changed; stand-ins mark nothing.
  void mark(size_t from, size_t count, std::vector<bool>& changed) const {
    for (size_t i = from; i < from + count; ++i) {
      if (!is_line_end[i]) changed[item_token[i]] = true;
    }
  }
};

// The pieces of one side: each line's runs of words with the same mark. A word that holds white
// space the choice leaves out beside other characters (spaces before a combining mark, which
// the word cut keeps together) has that white space shown plain as well.
void add_side(const WhitespaceTokens& side, const std::vector<bool>& changed, size_t line_count,
              ChangeKind kind, size_t start, Whitespace choice, LineChanges& result,
              std::vector<size_t>& piece_counts) {
  for (size_t line = 0; line < line_count; ++line) {
    const size_t before = result.piece_store.size();
    // Joins a stretch to the line's last piece when they have the same mark.
    const auto push = [&](bool mark, const char* begin, size_t size) {
      if (size == 0) return;
      if (result.piece_store.size() > before && result.piece_store.back().emphasized == mark) {
        std::string_view& last = result.piece_store.back().text;
        last = std::string_view(last.data(), last.size() + size);
      } else {
        result.piece_store.push_back({mark, std::string_view(begin, size)});
      }
    };
    size_t t = side.line_first[line];
    const size_t end = side.line_first[line + 1];
    // Where the line's trailing white space starts.
    const std::string_view text = side.lines[side.start + line];
    const char* const trailing = text.data() + without_trailing_space(text).size();
    while (t < end) {
      const bool mark = changed[t];
      const char* const begin = side.tokens[t].data();
      size_t size = 0;
      while (t < end && changed[t] == mark) size += side.tokens[t++].size();
      if (!mark) {
        push(false, begin, size);
      } else if (choice == Whitespace::All) {
        for (size_t i = 0; i < size;) {
          const bool space = is_space_byte(begin[i]);
          size_t j = i + 1;
          while (j < size && is_space_byte(begin[j]) == space) ++j;
          push(!space, begin + i, j - i);
          i = j;
        }
      } else {
        const size_t kept = std::min(size, static_cast<size_t>(std::max(trailing, begin) - begin));
        push(true, begin, kept);
        push(false, begin + kept, size - kept);
      }
    }
    if (kind == ChangeKind::Delete) {
      result.changes.push_back({kind, start + line, std::nullopt, {}});
    } else {
      result.changes.push_back({kind, std::nullopt, start + line, {}});
    }
    piece_counts.push_back(result.piece_store.size() - before);
  }
}

}  // namespace

std::optional<LineChanges> word_emphasis_ignoring_whitespace(
    const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
    const EditOp& op, Deadline deadline, Whitespace choice) {
  TextInterner interner;
  // The stand-in for a line's end: a text no word compared can have, since a line feed only ever
  // ends a line and white space at a line's end is never compared.
  const uint32_t line_end_id = interner.intern("\n");
  const WhitespaceTokens old_side(old_lines, op.old_start, op.old_len, choice, interner,
                                  line_end_id, deadline);
  if (old_side.cut_short) return std::nullopt;
  const WhitespaceTokens new_side(new_lines, op.new_start, op.new_len, choice, interner,
                                  line_end_id, deadline);
  if (new_side.cut_short) return std::nullopt;

  const std::vector<EditOp> script = diff_sequences(
      std::span<const uint32_t>(old_side.ids), std::span<const uint32_t>(new_side.ids), deadline);
  size_t matched = 0;
  for (const EditOp& word_op : script) {
    if (word_op.kind == EditKind::Equal) matched += word_op.old_len;
  }
  if (!passes(2 * matched, old_side.ids.size() + new_side.ids.size())) return std::nullopt;

  std::vector<bool> old_changed(old_side.tokens.size(), false);
  std::vector<bool> new_changed(new_side.tokens.size(), false);
  for (const EditOp& word_op : script) {
    if (word_op.kind == EditKind::Equal) continue;
    old_side.mark(word_op.old_start, word_op.old_len, old_changed);
    new_side.mark(word_op.new_start, word_op.new_len, new_changed);
  }

  LineChanges result;
  std::vector<size_t> piece_counts;
  result.changes.reserve(op.old_len + op.new_len);
  piece_counts.reserve(op.old_len + op.new_len);
  add_side(old_side, old_changed, op.old_len, ChangeKind::Delete, op.old_start, choice, result,
           piece_counts);
  add_side(new_side, new_changed, op.new_len, ChangeKind::Insert, op.new_start, choice, result,
           piece_counts);
  attach_pieces(result, piece_counts);
  return result;
}

}  // namespace twinpane::diff::line_changes_detail
