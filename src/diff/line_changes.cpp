#include "diff/line_changes.h"

#include <algorithm>

#include "diff/sequence_diff.h"
#include "diff/split_words.h"

namespace twinpane::diff {

namespace {

bool passes(size_t matched_twice, size_t total) {
  return static_cast<float>(matched_twice) / static_cast<float>(total) >= MIN_MATCH_RATIO;
}

bool is_line_break(char c) {
  return c == '\r' || c == '\n';
}

// The word tokens of a block of lines, each remembering its line within the block.
struct BlockTokens {
  std::vector<std::string_view> texts;
  std::vector<uint32_t> lines;

  BlockTokens(const std::vector<std::string_view>& all_lines, size_t start, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      split_words(all_lines[start + i], texts);
      lines.resize(texts.size(), static_cast<uint32_t>(i));
    }
  }
};

// Pieces of one side of a replaced block, in text order, each with its line within the block.
// The token script walks each side in order, so the pieces arrive grouped by line.
struct SidePieces {
  std::vector<Piece> pieces;
  std::vector<uint32_t> lines;

  void add(uint32_t line, bool emphasized, std::string_view text) {
    pieces.push_back({emphasized, text});
    lines.push_back(line);
  }

  // Appends tokens [from, from + count), each run of tokens of one line as one group. An
  // emphasized group is cut so that line terminators inside it are never emphasized.
  void add_tokens(const BlockTokens& tokens, size_t from, size_t count, bool emphasized) {
    size_t i = from;
    const size_t end = from + count;
    while (i < end) {
      size_t j = i + 1;
      while (j < end && tokens.lines[j] == tokens.lines[i]) ++j;
      const char* group_begin = tokens.texts[i].data();
      const char* group_end = tokens.texts[j - 1].data() + tokens.texts[j - 1].size();
      const std::string_view group(group_begin, static_cast<size_t>(group_end - group_begin));
      if (emphasized) {
        add_cut_at_line_breaks(tokens.lines[i], group);
      } else {
        add(tokens.lines[i], false, group);
      }
      i = j;
    }
  }

  void add_cut_at_line_breaks(uint32_t line, std::string_view group) {
    size_t start = 0;
    while (start < group.size()) {
      const bool breaks = is_line_break(group[start]);
      size_t stop = start + 1;
      while (stop < group.size() && is_line_break(group[stop]) == breaks) ++stop;
      add(line, !breaks, group.substr(start, stop - start));
      start = stop;
    }
  }
};

// Points every change at its pieces once the store no longer grows.
void attach_pieces(LineChanges& result, const std::vector<size_t>& piece_counts) {
  size_t at = 0;
  for (size_t i = 0; i < result.changes.size(); ++i) {
    result.changes[i].pieces =
        std::span<const Piece>(result.piece_store).subspan(at, piece_counts[i]);
    at += piece_counts[i];
  }
}

LineChanges whole_lines(const std::vector<std::string_view>& old_lines,
                        const std::vector<std::string_view>& new_lines, const EditOp& op) {
  LineChanges result;
  switch (op.kind) {
    case EditKind::Equal:
      for (size_t i = 0; i < op.old_len; ++i) {
        result.changes.push_back({ChangeKind::Equal, op.old_start + i, op.new_start + i, {}});
        result.piece_store.push_back({false, old_lines[op.old_start + i]});
      }
      break;
    case EditKind::Delete:
    case EditKind::Replace:
      for (size_t i = 0; i < op.old_len; ++i) {
        result.changes.push_back({ChangeKind::Delete, op.old_start + i, std::nullopt, {}});
        result.piece_store.push_back({false, old_lines[op.old_start + i]});
      }
      break;
    case EditKind::Insert:
      break;
  }
  if (op.kind == EditKind::Insert || op.kind == EditKind::Replace) {
    for (size_t i = 0; i < op.new_len; ++i) {
      result.changes.push_back({ChangeKind::Insert, std::nullopt, op.new_start + i, {}});
      result.piece_store.push_back({false, new_lines[op.new_start + i]});
    }
  }
  attach_pieces(result, std::vector<size_t>(result.changes.size(), 1));
  return result;
}

}  // namespace

LineChanges line_changes(const std::vector<std::string_view>& old_lines,
                         const std::vector<std::string_view>& new_lines, const EditOp& op,
                         Deadline deadline) {
  if (op.kind != EditKind::Replace) return whole_lines(old_lines, new_lines, op);

  // A lopsided block is shown whole before any word is cut.
  if (!passes(2 * std::min(op.old_len, op.new_len), op.old_len + op.new_len)) {
    return whole_lines(old_lines, new_lines, op);
  }

  const BlockTokens old_tokens(old_lines, op.old_start, op.old_len);
  const BlockTokens new_tokens(new_lines, op.new_start, op.new_len);
  const std::vector<EditOp> script =
      diff_sequences(std::span<const std::string_view>(old_tokens.texts),
                     std::span<const std::string_view>(new_tokens.texts), deadline);

  size_t matched = 0;
  for (const EditOp& word_op : script) {
    if (word_op.kind == EditKind::Equal) matched += word_op.old_len;
  }
  const size_t total = old_tokens.texts.size() + new_tokens.texts.size();
  if (total > 0 && !passes(2 * matched, total)) return whole_lines(old_lines, new_lines, op);

  SidePieces old_side;
  SidePieces new_side;
  for (const EditOp& word_op : script) {
    const bool changed = word_op.kind != EditKind::Equal;
    old_side.add_tokens(old_tokens, word_op.old_start, word_op.old_len, changed);
    new_side.add_tokens(new_tokens, word_op.new_start, word_op.new_len, changed);
  }

  LineChanges result;
  std::vector<size_t> piece_counts;
  const auto take_side = [&](SidePieces& side, size_t line_count, ChangeKind kind, size_t start) {
    size_t p = 0;
    for (size_t line = 0; line < line_count; ++line) {
      const size_t first = p;
      while (p < side.pieces.size() && side.lines[p] == line) ++p;
      if (kind == ChangeKind::Delete) {
        result.changes.push_back({kind, start + line, std::nullopt, {}});
      } else {
        result.changes.push_back({kind, std::nullopt, start + line, {}});
      }
      piece_counts.push_back(p - first);
    }
    result.piece_store.insert(result.piece_store.end(), side.pieces.begin(), side.pieces.end());
  };
  take_side(old_side, op.old_len, ChangeKind::Delete, op.old_start);
  take_side(new_side, op.new_len, ChangeKind::Insert, op.new_start);
  attach_pieces(result, piece_counts);
  return result;
}

}  // namespace twinpane::diff
