// The full word diff of a replaced block. Each side's lines are cut into words (the default
// Unicode word boundaries, split_words.h), the words interned to ids shared by both sides, and
// the two id lists diffed like lines (sequence_diff.h) under the block's deadline. Changed words
// become emphasized pieces and the rest plain ones, each piece within one line; a block whose
// words match too little (passes) is shown plain. A block can hold millions of words, so a token
// is kept as an id and a one-byte length, the other side copies the tokens lying inside the
// bytes both sides share instead of cutting them again, and the cut reads the clock as it goes:
// a block not cut before its deadline is shown plain.

#include <algorithm>
#include <array>

#include "diff/item_hash.h"
#include "diff/line_changes_detail.h"
#include "diff/sequence_diff.h"
#include "diff/split_words.h"

namespace twinpane::diff::line_changes_detail {

namespace {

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

  // The other side's tokens may be cut with the source side's tokens at hand (`twin`, cut in
  // full, with the block's shared ends): tokens inside the shared start or end are then copied
  // from the twin rather than cut and interned again. A copied token has the twin's id, which
  // is the id interning its text would give, since the source side is interned first.
  BlockTokens(const std::vector<std::string_view>& lines, size_t first_line, size_t count,
              TextInterner& interner, std::vector<std::string_view>& scratch, Deadline deadline,
              const BlockTokens* twin = nullptr, const SharedEnds* ends = nullptr)
      : all_lines(lines), start(first_line), interner_(&interner) {
    // Every token holds at least one byte, so the block's size bounds the count. Reserving that
    // much costs address space only (pages are committed as tokens fill them) and spares copying
    // millions of tokens while the arrays grow.
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) bytes += all_lines[start + i].size();
    ids.reserve(bytes);
    lengths.reserve(bytes);
    line_first.reserve(count + 1);
    cut_short = !cut_lines_in_time(count, deadline, [&](size_t i) -> size_t {
      const std::string_view line = all_lines[start + i];
      line_first.push_back(static_cast<uint32_t>(ids.size()));
      if (twin != nullptr && copy_shared_line(*twin, *ends, i, count)) return 16;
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
        if (twin != nullptr) {
          cut_partly_shared_line(*twin, *ends, i, count, add);
        } else {
          for_each_ascii_word(line, add);
        }
      } else {
        scratch.clear();
        split_words(line, scratch);
        for (const std::string_view token : scratch) add(token);
      }
      while (ahead_count_ > 0) intern_oldest();
      return line.size() + 16;
    });
    if (cut_short) return;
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

  void push(uint32_t id, size_t length) {
    ids.push_back(id);
    if (length < kLongToken) {
      lengths.push_back(static_cast<uint8_t>(length));
    } else {
      lengths.push_back(kLongToken);
      long_lengths.emplace_back(static_cast<uint32_t>(ids.size() - 1),
                                static_cast<uint32_t>(length));
    }
  }

  void intern_oldest() {
    const Ahead& a = ahead_[ahead_first_];
    push(interner_->intern(a.token, a.hash), a.token.size());
    ahead_first_ = (ahead_first_ + 1) % kAhead;
    --ahead_count_;
  }

  // Appends the twin's tokens [first, last), after the tokens still waiting to be interned.
  void copy_tokens(const BlockTokens& twin, size_t first, size_t last) {
    while (ahead_count_ > 0) intern_oldest();
    if (first >= last) return;
    const size_t at = ids.size();
    ids.insert(ids.end(), twin.ids.begin() + static_cast<ptrdiff_t>(first),
               twin.ids.begin() + static_cast<ptrdiff_t>(last));
    lengths.insert(lengths.end(), twin.lengths.begin() + static_cast<ptrdiff_t>(first),
                   twin.lengths.begin() + static_cast<ptrdiff_t>(last));
    // The long tokens among them, renumbered to their places here.
    auto found = std::lower_bound(twin.long_lengths.begin(), twin.long_lengths.end(),
                                  std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(first), 0));
    for (; found != twin.long_lengths.end() && found->first < last; ++found) {
      long_lengths.emplace_back(static_cast<uint32_t>(at + found->first - first), found->second);
    }
  }

  // Where line `line` of this side starts, counted in bytes from the block's first line.
  size_t line_offset(size_t line) const {
    return static_cast<size_t>(all_lines[start + line].data() - all_lines[start].data());
  }

  // A line wholly inside the shared start or the shared end is the same text as a line of the
  // twin, cut the same: its tokens are copied. Answers whether the line was.
  bool copy_shared_line(const BlockTokens& twin, const SharedEnds& ends, size_t line,
                        size_t count) {
    const std::string_view text = all_lines[start + line];
    const size_t begin = line_offset(line);
    const size_t end = begin + text.size();
    const size_t twin_count = twin.line_first.size() - 1;
    // Inside the shared start, the line and every line before it are the twin's lines of the
    // same numbers. A line ending in a carriage return must have the next byte shared as well:
    // a line feed after it on one side only would end the line differently.
    if (!text.empty() && (end < ends.prefix || (end == ends.prefix && text.back() == '\n'))) {
      if (line >= twin_count) return false;
      copy_tokens(twin, twin.line_first[line], twin.line_first[line + 1]);
      return true;
    }
    // Inside the shared end, once the terminator before the line is shared too, the lines from
    // here to the end of the block are the twin's last lines.
    if (begin > ends.new_size - ends.suffix) {
      const size_t from_end = count - line;
      if (from_end > twin_count) return false;
      const size_t twin_line = twin_count - from_end;
      copy_tokens(twin, twin.line_first[twin_line], twin.line_first[twin_line + 1]);
      return true;
    }
    return false;
  }

  // Cuts an ASCII line that starts inside the shared start or ends inside the shared end (or
  // neither). A boundary of the cut depends on the two characters either side of it only, so
  // the twin's tokens whose end and the two characters after it are shared are this line's
  // tokens too, and once a boundary and the two characters before it lie inside the shared end,
  // the rest of the line is cut as the twin's line that ends the same way.
  template <class Add>
  void cut_partly_shared_line(const BlockTokens& twin, const SharedEnds& ends, size_t line,
                              size_t count, Add& add) {
    const std::string_view text = all_lines[start + line];
    const size_t begin = line_offset(line);
    const size_t twin_count = twin.line_first.size() - 1;
    size_t from = 0;
    if (begin < ends.prefix && line < twin_count) {
      const std::string_view twin_text = twin.all_lines[twin.start + line];
      if (twin.line_offset(line) == begin && is_ascii(twin_text)) {
        const size_t limit = std::min({ends.prefix - begin, twin_text.size(), text.size()});
        size_t k = twin.line_first[line];
        size_t end = 0;
        while (k < twin.line_first[line + 1] && end + twin.length(k) + 2 <= limit) {
          end += twin.length(k);
          ++k;
        }
        copy_tokens(twin, twin.line_first[line], k);
        from = end;
      }
    }
    // The twin's line that ends where this one does, when this line ends inside the shared end.
    const size_t shared_end_at = ends.new_size - ends.suffix;  // in block bytes
    const size_t end = begin + text.size();
    bool may_join = false;
    size_t twin_line = 0;
    size_t join_from = 0;  // the first boundary of this line whose window is shared
    ptrdiff_t shift = 0;   // this line's length minus the twin line's
    if (end > shared_end_at && count - line <= twin_count) {
      twin_line = twin_count - (count - line);
      const std::string_view twin_text = twin.all_lines[twin.start + twin_line];
      const size_t twin_end = twin.line_offset(twin_line) + twin_text.size();
      if (ends.new_size - end == ends.old_size - twin_end && is_ascii(twin_text)) {
        may_join = true;
        join_from = shared_end_at > begin ? shared_end_at - begin + 2 : 2;
        shift = static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(twin_text.size());
      }
    }
    cut_ascii_words_from(text, from, [&](std::string_view token) {
      add(token);
      const auto at = static_cast<size_t>(token.data() + token.size() - text.data());
      if (!may_join || at >= text.size() || at < join_from ||
          static_cast<ptrdiff_t>(at) - shift < 2) {
        return true;
      }
      // The twin's token that starts at the same place counted from the line's end.
      const auto twin_at = static_cast<size_t>(static_cast<ptrdiff_t>(at) - shift);
      size_t k = twin.line_first[twin_line];
      size_t offset = 0;
      while (k < twin.line_first[twin_line + 1] && offset < twin_at) {
        offset += twin.length(k);
        ++k;
      }
      may_join = false;
      if (offset != twin_at) return true;
      copy_tokens(twin, k, twin.line_first[twin_line + 1]);
      return false;
    });
  }

 public:
  size_t size() const { return ids.size(); }

  // The line within the block that holds token `token`.
  uint32_t line_of(size_t token) const {
    const auto after = std::upper_bound(line_first.begin(), line_first.end(), token);
    return static_cast<uint32_t>(after - line_first.begin() - 1);
  }
};

// The pieces of one side of a block as its words are walked in the word script's order.
struct TokenPieces : SidePieces {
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
};

}  // namespace

std::optional<LineChanges> full_word_emphasis(const std::vector<std::string_view>& old_lines,
                                              const std::vector<std::string_view>& new_lines,
                                              const EditOp& op, Deadline deadline,
                                              const SharedEnds& ends) {
  TokenPieces old_side;
  TokenPieces new_side;
  {
    // The tokens, their table and the word script are released once the pieces are built: on a
    // block of a million words they are most of the memory this takes.
    std::optional<TextInterner> interner(std::in_place);
    std::vector<std::string_view> scratch;
    const BlockTokens old_tokens(old_lines, op.old_start, op.old_len, *interner, scratch, deadline);
    if (old_tokens.cut_short) return std::nullopt;
    const size_t old_distinct = interner->size();
    // Without shared bytes at either end there is nothing to copy.
    const bool copy_shared = ends.prefix + ends.suffix > 0;
    const BlockTokens new_tokens(new_lines, op.new_start, op.new_len, *interner, scratch, deadline,
                                 copy_shared ? &old_tokens : nullptr, &ends);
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
  const auto take_side = [&](TokenPieces& side, size_t line_count, ChangeKind kind, size_t start) {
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

}  // namespace twinpane::diff::line_changes_detail
