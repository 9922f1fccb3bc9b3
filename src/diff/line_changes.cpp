#include "diff/line_changes.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// A block's lines as one text, or nothing when they are not cut from one text as split_lines
// cuts it: one after another in memory, none empty, each but the last ending in a terminator
// (a carriage return not followed by a line feed on the next line). Only then do the lines of
// the two sides follow from the bytes they share, which copying shared words relies on.
std::optional<std::string_view> block_text(const std::vector<std::string_view>& lines, size_t start,
                                           size_t count) {
  if (count == 0) return std::string_view{};
  const char* const begin = lines[start].data();
  const char* end = begin;
  for (size_t i = start; i < start + count; ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line.data() != end) return std::nullopt;
    if (i + 1 < start + count &&
        (!is_line_break(line.back()) || (line.back() == '\r' && lines[i + 1].front() == '\n'))) {
      return std::nullopt;
    }
    end += line.size();
  }
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Eight bytes at a time until they differ, then byte by byte.
size_t common_prefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (std::memcmp(a.data() + i, b.data() + i, 8) != 0) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  const char* const a_end = a.data() + a.size();
  const char* const b_end = b.data() + b.size();
  size_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    if (std::memcmp(a_end - i - 8, b_end - i - 8, 8) != 0) break;
  }
  while (i < limit &&
         a_end[-1 - static_cast<ptrdiff_t>(i)] == b_end[-1 - static_cast<ptrdiff_t>(i)]) {
    ++i;
  }
  return i;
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
      line_first.push_back(static_cast<uint32_t>(ids.size()));
      if (twin != nullptr && copy_shared_line(*twin, *ends, i, count)) {
        bytes_unchecked += 16;
        continue;
      }
      bytes_unchecked += line.size() + 16;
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

// Bytes of the shared start and end kept on each side of a change when a long line is diffed
// around its change only: enough that compaction rarely slides a change out of the kept stretch.
constexpr size_t kKeptAroundChange = 256;

// Whether the ASCII cut of `line` has a boundary at `at`: it depends on the two characters either
// side of it only.
bool is_ascii_boundary(std::string_view line, size_t at) {
  using ascii_words::Class;
  if (at == 0 || at >= line.size()) return true;
  const auto class_at = [&](size_t i, size_t back) {
    return i < back || i - back >= line.size() ? Class::Other
                                               : ascii_words::class_of(line[i - back]);
  };
  return !ascii_words::joined(class_at(at, 2), class_at(at, 1), class_at(at + 0, 0),
                              class_at(at + 1, 0));
}

// Appends the pieces of one side of a one-line block, walking the script's ranges of that side.
// `token_ends` holds each kept token's end within the line; the kept tokens start at `kept_from`.
// The first range reaches back to the line's start and the last to its end, over the shared
// stretches left out (both are equal runs, so they join the runs next to them).
void pieces_of_one_line(const std::vector<EditOp>& script, bool old_side,
                        const std::vector<uint32_t>& token_ends, size_t kept_from,
                        std::string_view line, SidePieces& side) {
  size_t first = SIZE_MAX;
  size_t last = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    if ((old_side ? script[i].old_len : script[i].new_len) == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  for (size_t i = 0; i < script.size(); ++i) {
    const EditOp& op = script[i];
    const size_t from = old_side ? op.old_start : op.new_start;
    const size_t count = old_side ? op.old_len : op.new_len;
    if (count == 0) continue;
    const size_t begin = i == first ? 0 : (from == 0 ? kept_from : token_ends[from - 1]);
    const size_t end = i == last ? line.size() : token_ends[from + count - 1];
    const std::string_view group = line.substr(begin, end - begin);
    if (op.kind == EditKind::Equal) {
      side.add(0, false, group);
    } else {
      side.add_cut_at_line_breaks(0, group);
    }
  }
}

// The word emphasis of one ASCII line replaced by another that shares most of its bytes with it
// at the start and at the end: only the stretch around the change is cut into words and diffed,
// while the shared stretches left out are cut once, on the source side, to count how often the
// kept words occur in them. Uniqueness is counted over the whole lines, so the anchors are the
// whole diff's; the shared stretches come out as equal runs; and a change that compaction slides
// to the edge of the kept stretch (where the whole diff might slide it further) sends the block
// back to the full diff. The answer is the full diff's. Answers false when this does not apply,
// else sets `result` (nothing for the plain form).
bool word_emphasis_around_change(std::string_view old_line, std::string_view new_line,
                                 const SharedEnds& ends, Deadline deadline,
                                 std::optional<LineChanges>& result, const EditOp& op) {
  const size_t old_size = old_line.size();
  const size_t new_size = new_line.size();
  // Where the kept stretch starts (the same on both sides) and ends on each side: boundaries of
  // the cut whose windows lie inside the shared bytes, so that they are boundaries on both sides.
  size_t kept_from = 0;
  if (ends.prefix >= kKeptAroundChange + 2) {
    kept_from = ends.prefix - 2 - kKeptAroundChange;
    while (!is_ascii_boundary(old_line, kept_from)) --kept_from;
  }
  size_t new_kept_to = new_size;
  size_t old_kept_to = old_size;
  if (ends.suffix >= kKeptAroundChange + 2) {
    new_kept_to = new_size - ends.suffix + 2 + kKeptAroundChange;
    while (!is_ascii_boundary(new_line, new_kept_to)) ++new_kept_to;
    old_kept_to = new_kept_to + old_size - new_size;
  }
  if (kept_from == 0 && new_kept_to == new_size) return false;

  TextInterner interner;
  // Cuts [from, to) of a line, which must end on a boundary of the line's cut, handing each token
  // and its end to `take`; false if no token ended at `to`.
  const auto cut_stretch = [](std::string_view line, size_t from, size_t to, auto&& take) {
    if (from == to) return true;
    bool reached = false;
    cut_ascii_words_from(line, from, [&](std::string_view token) {
      const auto end = static_cast<size_t>(token.data() + token.size() - line.data());
      if (end > to) return false;
      take(token, end);
      reached = end == to;
      return !reached;
    });
    return reached;
  };
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  std::vector<uint32_t> old_ends;
  std::vector<uint32_t> new_ends;
  const auto keep = [&](std::vector<uint32_t>& ids, std::vector<uint32_t>& token_ends) {
    return [&](std::string_view token, size_t end) {
      ids.push_back(interner.intern(token));
      token_ends.push_back(static_cast<uint32_t>(end));
    };
  };
  if (!cut_stretch(old_line, kept_from, old_kept_to, keep(old_ids, old_ends)) ||
      !cut_stretch(new_line, kept_from, new_kept_to, keep(new_ids, new_ends))) {
    return false;
  }

  // How often each kept word occurs on each side, and in the shared stretches (the same on both
  // sides), counting up to 2.
  const size_t distinct = interner.size();
  std::vector<uint8_t> in_old(distinct, 0);
  std::vector<uint8_t> in_new(distinct, 0);
  std::vector<uint8_t> in_shared(distinct, 0);
  const auto count = [](uint8_t& c) { c = static_cast<uint8_t>(c < 2 ? c + 1 : 2); };
  for (const uint32_t id : old_ids) count(in_old[id]);
  for (const uint32_t id : new_ids) count(in_new[id]);
  size_t shared_tokens = 0;
  const auto count_shared = [&](std::string_view token, size_t) {
    ++shared_tokens;
    if (const std::optional<uint32_t> id = interner.find(token, hash_bytes(token))) {
      count(in_shared[*id]);
    }
  };
  if (!cut_stretch(old_line, 0, kept_from, count_shared) ||
      !cut_stretch(old_line, old_kept_to, old_size, count_shared)) {
    return false;
  }
  // A word that occurs once in the shared stretches is unique there on both sides only if the
  // kept stretches agree on it (both hold it, or neither); otherwise the two sides' lists of
  // unique words differ inside the shared stretches and the whole diff could anchor differently.
  for (size_t id = 0; id < distinct; ++id) {
    if (in_shared[id] == 1 && (in_old[id] == 0) != (in_new[id] == 0)) return false;
  }
  const auto unique_of = [&](const std::vector<uint32_t>& ids,
                             const std::vector<uint8_t>& in_side) {
    std::vector<uint32_t> unique;
    for (size_t k = 0; k < ids.size(); ++k) {
      if (in_shared[ids[k]] + in_side[ids[k]] == 1) unique.push_back(static_cast<uint32_t>(k));
    }
    return unique;
  };
  const std::span<const uint32_t> old_seq(old_ids);
  const std::span<const uint32_t> new_seq(new_ids);
  const std::vector<EditOp> compacted =
      compact_ops(anchored_raw_ops_with(old_seq, new_seq, unique_of(old_ids, in_old),
                                        unique_of(new_ids, in_new), deadline),
                  old_seq, new_seq);
  if (kept_from > 0 && (compacted.empty() || compacted.front().kind != EditKind::Equal)) {
    return false;
  }
  if (new_kept_to < new_size && (compacted.empty() || compacted.back().kind != EditKind::Equal)) {
    return false;
  }
  const std::vector<EditOp> script = group_ops(compacted);

  size_t matched = shared_tokens;
  for (const EditOp& word_op : script) {
    if (word_op.kind == EditKind::Equal) matched += word_op.old_len;
  }
  if (!passes(2 * matched, old_ids.size() + new_ids.size() + 2 * shared_tokens)) {
    result = std::nullopt;
    return true;
  }
  SidePieces old_side;
  SidePieces new_side;
  pieces_of_one_line(script, true, old_ends, kept_from, old_line, old_side);
  pieces_of_one_line(script, false, new_ends, kept_from, new_line, new_side);
  LineChanges changes;
  changes.piece_store = std::move(old_side.pieces);
  changes.piece_store.insert(changes.piece_store.end(), new_side.pieces.begin(),
                             new_side.pieces.end());
  changes.changes.push_back({ChangeKind::Delete, op.old_start, std::nullopt, {}});
  changes.changes.push_back({ChangeKind::Insert, std::nullopt, op.new_start, {}});
  attach_pieces(changes,
                {changes.piece_store.size() - new_side.pieces.size(), new_side.pieces.size()});
  result = std::move(changes);
  return true;
}

}  // namespace

SharedEnds shared_ends(const std::vector<std::string_view>& old_lines,
                       const std::vector<std::string_view>& new_lines, const EditOp& op) {
  SharedEnds ends;
  const std::optional<std::string_view> old_text = block_text(old_lines, op.old_start, op.old_len);
  const std::optional<std::string_view> new_text = block_text(new_lines, op.new_start, op.new_len);
  for (size_t i = 0; i < op.old_len; ++i) ends.old_size += old_lines[op.old_start + i].size();
  for (size_t i = 0; i < op.new_len; ++i) ends.new_size += new_lines[op.new_start + i].size();
  if (!old_text || !new_text) return ends;
  ends.prefix = common_prefix(*old_text, *new_text);
  ends.suffix = common_suffix(*old_text, *new_text,
                              std::min(old_text->size(), new_text->size()) - ends.prefix);
  return ends;
}

std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline) {
  return word_emphasis(old_lines, new_lines, op, deadline, shared_ends(old_lines, new_lines, op));
}

std::optional<LineChanges> word_emphasis(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& new_lines,
                                         const EditOp& op, Deadline deadline,
                                         const SharedEnds& ends) {
  // A lopsided block is shown whole before any word is cut.
  if (!passes(2 * std::min(op.old_len, op.new_len), op.old_len + op.new_len)) {
    return std::nullopt;
  }

  if (op.old_len == 1 && op.new_len == 1 && ends.prefix + ends.suffix > 0) {
    const std::string_view old_line = old_lines[op.old_start];
    const std::string_view new_line = new_lines[op.new_start];
    std::optional<LineChanges> around_change;
    if (is_ascii(old_line) && is_ascii(new_line) &&
        word_emphasis_around_change(old_line, new_line, ends, deadline, around_change, op)) {
      return around_change;
    }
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
