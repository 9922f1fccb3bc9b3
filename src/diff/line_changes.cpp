#include "diff/line_changes.h"

#include <algorithm>
#include <array>

#include "diff/item_hash.h"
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

// The word tokens of one side of a block of lines. Tokens are kept as ids (equal texts, equal
// ids, shared by both sides through one interner) and lengths: a replaced block can hold
// millions of tokens, and the diff over ids gives the same script as over texts. A token's
// place in its line is the sum of the lengths before it, which the pieces are built from by
// walking the tokens in order; one byte per length keeps the block small.
struct BlockTokens {
  const std::vector<std::string_view>& all_lines;
  size_t start;
  std::vector<uint32_t> ids;
  std::vector<uint8_t> lengths;  // kLongToken: the length is in long_lengths
  std::vector<std::pair<uint32_t, uint32_t>> long_lengths;  // (token, length), ascending
  std::vector<uint32_t> line_first;  // first token of each line, then the token count

  static constexpr uint8_t kLongToken = 255;

  size_t length(size_t token) const {
    if (lengths[token] != kLongToken) return lengths[token];
    const auto found = std::lower_bound(long_lengths.begin(), long_lengths.end(),
                                        std::pair<uint32_t, uint32_t>(token, 0));
    return found->second;
  }

  // Whether the deadline passed while the lines were cut, before all of them were; the tokens
  // are then incomplete and the block is not diffed by words.
  bool cut_short = false;

  BlockTokens(const std::vector<std::string_view>& lines, size_t first_line, size_t count,
              TextInterner& interner, std::vector<std::string_view>& scratch, Deadline deadline)
      : all_lines(lines), start(first_line), interner_(&interner) {
    // Every token holds at least one byte, so the block's size bounds the count. Reserving that
    // much costs address space only (pages are committed as tokens fill them) and spares copying
    // millions of tokens while the arrays grow.
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) bytes += all_lines[start + i].size();
    ids.reserve(bytes);
    lengths.reserve(bytes);
    line_first.reserve(count + 1);
    // The clock is read after every 64 KiB or so of text, so that cutting a block of a million
    // lines stops soon after the deadline.
    size_t bytes_unchecked = 0;
    for (size_t i = 0; i < count; ++i) {
      if (bytes_unchecked >= (size_t{1} << 16)) {
        bytes_unchecked = 0;
        if (deadline.passed()) {
          cut_short = true;
          return;
        }
      }
      const std::string_view line = all_lines[start + i];
      bytes_unchecked += line.size() + 16;
      line_first.push_back(static_cast<uint32_t>(ids.size()));
      // Each token is hashed a few tokens ahead of its lookup, so that its table slot is
      // fetched while the tokens before it are looked up: a block of many distinct words makes
      // a table larger than the cache.
      const auto add = [&](std::string_view token) {
        const uint64_t hash = hash_bytes(token);
        interner.prefetch(hash);
        if (ahead_count_ == kAhead) intern_oldest();
        ahead_[(ahead_first_ + ahead_count_) % kAhead] = {token, hash};
        ++ahead_count_;
      };
      if (is_ascii(line)) {
        for_each_ascii_word(line, add);
      } else {
        scratch.clear();
        split_words(line, scratch);
        for (const std::string_view token : scratch) add(token);
      }
      while (ahead_count_ > 0) intern_oldest();
    }
    line_first.push_back(static_cast<uint32_t>(ids.size()));
  }

 private:
  struct Ahead {
    std::string_view token;
    uint64_t hash;
  };
  static constexpr size_t kAhead = 16;
  std::array<Ahead, kAhead> ahead_{};
  size_t ahead_first_ = 0;
  size_t ahead_count_ = 0;
  TextInterner* interner_;

  void intern_oldest() {
    const Ahead& a = ahead_[ahead_first_];
    ids.push_back(interner_->intern(a.token, a.hash));
    if (a.token.size() < kLongToken) {
      lengths.push_back(static_cast<uint8_t>(a.token.size()));
    } else {
      lengths.push_back(kLongToken);
      long_lengths.emplace_back(static_cast<uint32_t>(ids.size() - 1),
                                static_cast<uint32_t>(a.token.size()));
    }
    ahead_first_ = (ahead_first_ + 1) % kAhead;
    --ahead_count_;
  }

 public:
  size_t size() const { return ids.size(); }

  // The line within the block that holds token `token`.
  uint32_t line_of(size_t token) const {
    const auto after = std::upper_bound(line_first.begin(), line_first.end(), token);
    return static_cast<uint32_t>(after - line_first.begin() - 1);
  }
};

// Pieces of one side of a replaced block, in text order, each with its line within the block.
// The token script walks each side in order, so the pieces arrive grouped by line.
struct SidePieces {
  std::vector<Piece> pieces;
  std::vector<uint32_t> lines;

  // Where the walk over this side's tokens stands: a token, its line and its offset there.
  size_t at_token = 0;
  size_t at_line = 0;
  size_t at_offset = 0;

  // The offset of `token` within its line. The script walks each side from its start to its
  // end, so the tokens asked for never go back and the walk costs one step per token.
  size_t offset_of(const BlockTokens& tokens, size_t token) {
    const size_t line_count = tokens.line_first.size() - 1;
    while (at_token < token) {
      at_offset += tokens.length(at_token);
      ++at_token;
      while (at_line + 1 < line_count && tokens.line_first[at_line + 1] <= at_token) {
        ++at_line;
        at_offset = 0;
      }
    }
    return at_offset;
  }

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
      const uint32_t line = tokens.line_of(i);
      const size_t line_end = tokens.line_first[line + 1];
      const size_t j = std::min(end, line_end);
      const std::string_view text = tokens.all_lines[tokens.start + line];
      const size_t group_begin = offset_of(tokens, i);
      const size_t group_end = j < line_end ? offset_of(tokens, j) : text.size();
      const std::string_view group = text.substr(group_begin, group_end - group_begin);
      if (emphasized) {
        add_cut_at_line_breaks(line, group);
      } else {
        add(line, false, group);
      }
      i = j;
    }
  }

  void add_cut_at_line_breaks(uint32_t line, std::string_view group) {
    size_t begin = 0;
    while (begin < group.size()) {
      const bool breaks = is_line_break(group[begin]);
      size_t stop = begin + 1;
      while (stop < group.size() && is_line_break(group[stop]) == breaks) ++stop;
      add(line, !breaks, group.substr(begin, stop - begin));
      begin = stop;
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

}  // namespace

std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline) {
  // A lopsided block is shown whole before any word is cut.
  if (!passes(2 * std::min(op.old_len, op.new_len), op.old_len + op.new_len)) {
    return std::nullopt;
  }

  SidePieces old_side;
  SidePieces new_side;
  {
    // The tokens, their table and the word script are released once the pieces are built: on a
    // block of a million words they are most of the memory this takes.
    std::optional<TextInterner> interner(std::in_place);
    std::vector<std::string_view> scratch;
    const BlockTokens old_tokens(old_lines, op.old_start, op.old_len, *interner, scratch, deadline);
    if (old_tokens.cut_short) return std::nullopt;
    const size_t old_distinct = interner->size();
    const BlockTokens new_tokens(new_lines, op.new_start, op.new_len, *interner, scratch, deadline);
    if (new_tokens.cut_short) return std::nullopt;
    interner.reset();
    // Ids are given in order of first appearance, old side first: a new token with an id below
    // old_distinct also occurs on the old side. Without any such token the word script could
    // hold no equal run, and the match ratio would fail.
    if (old_tokens.size() + new_tokens.size() > 0 &&
        std::none_of(new_tokens.ids.begin(), new_tokens.ids.end(),
                     [&](uint32_t id) { return id < old_distinct; })) {
      return std::nullopt;
    }
    const std::vector<EditOp> script =
        diff_sequences(std::span<const uint32_t>(old_tokens.ids),
                       std::span<const uint32_t>(new_tokens.ids), deadline);

    size_t matched = 0;
    for (const EditOp& word_op : script) {
      if (word_op.kind == EditKind::Equal) matched += word_op.old_len;
    }
    const size_t total = old_tokens.size() + new_tokens.size();
    if (total > 0 && !passes(2 * matched, total)) return std::nullopt;

    for (const EditOp& word_op : script) {
      const bool changed = word_op.kind != EditKind::Equal;
      old_side.add_tokens(old_tokens, word_op.old_start, word_op.old_len, changed);
      new_side.add_tokens(new_tokens, word_op.new_start, word_op.new_len, changed);
    }
  }

  LineChanges result;
  std::vector<size_t> piece_counts;
  result.changes.reserve(op.old_len + op.new_len);
  piece_counts.reserve(op.old_len + op.new_len);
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
    if (result.piece_store.empty()) {
      result.piece_store = std::move(side.pieces);
    } else {
      result.piece_store.insert(result.piece_store.end(), side.pieces.begin(), side.pieces.end());
    }
    side.pieces = {};
    side.lines = {};
  };
  take_side(old_side, op.old_len, ChangeKind::Delete, op.old_start);
  take_side(new_side, op.new_len, ChangeKind::Insert, op.new_start);
  attach_pieces(result, piece_counts);
  return result;
}

}  // namespace twinpane::diff
