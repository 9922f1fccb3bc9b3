#include "diff/line_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diff/line_changes_detail.h"
#include "diff/split_lines.h"

namespace twinpane::diff {
namespace {

const Deadline kPlenty = Clock::now() + std::chrono::hours(1);

using Pieces = std::vector<Piece>;

}  // namespace

void PrintTo(const Piece& p, std::ostream* os) {
  *os << "(" << (p.emphasized ? "true" : "false") << ", "
      << ::testing::PrintToString(std::string(p.text)) << ")";
}

namespace {
using Lines = std::vector<std::string_view>;

Piece P(std::string_view text) {
  return {false, text};
}
Piece E(std::string_view text) {
  return {true, text};
}

struct ReplaceCase {
  const char* name;
  Lines old_lines;
  Lines new_lines;
  std::vector<Pieces> old_pieces;  // per source line of the block
  std::vector<Pieces> new_pieces;  // per other-side line
};

class ReplacedBlocks : public ::testing::TestWithParam<ReplaceCase> {};

// The plain form is word_emphasis declining: run_diff_line then writes every line of the block
// as one plain piece, which is what such a case expects.
bool is_plain_form(const ReplaceCase& c) {
  for (size_t i = 0; i < c.old_lines.size(); ++i) {
    if (c.old_pieces[i] != Pieces{P(c.old_lines[i])}) return false;
  }
  for (size_t i = 0; i < c.new_lines.size(); ++i) {
    if (c.new_pieces[i] != Pieces{P(c.new_lines[i])}) return false;
  }
  return true;
}

TEST_P(ReplacedBlocks, GiveTheExpectedPieces) {
  const ReplaceCase& c = GetParam();
  const EditOp op = EditOp::replacement(0, c.old_lines.size(), 0, c.new_lines.size());
  const std::optional<LineChanges> result = word_emphasis(c.old_lines, c.new_lines, op, kPlenty);
  if (!result) {
    EXPECT_TRUE(is_plain_form(c)) << "word emphasis declined a block it should cut";
    return;
  }
  ASSERT_EQ(result->changes.size(), c.old_lines.size() + c.new_lines.size());
  for (size_t i = 0; i < c.old_lines.size(); ++i) {
    const LineChange& change = result->changes[i];
    EXPECT_EQ(change.kind, ChangeKind::Delete);
    EXPECT_EQ(change.old_line, i);
    EXPECT_EQ(Pieces(change.pieces.begin(), change.pieces.end()), c.old_pieces[i]) << "old " << i;
  }
  for (size_t i = 0; i < c.new_lines.size(); ++i) {
    const LineChange& change = result->changes[c.old_lines.size() + i];
    EXPECT_EQ(change.kind, ChangeKind::Insert);
    EXPECT_EQ(change.new_line, i);
    EXPECT_EQ(Pieces(change.pieces.begin(), change.pieces.end()), c.new_pieces[i]) << "new " << i;
  }
}

// Words longer than the one-byte lengths the token list keeps for most words.
const std::string kLongW(300, 'w');
const std::string kLongV(70000, 'v');
const std::string kLongOld = kLongW + " 1 " + kLongV + " x\n";
const std::string kLongNew = kLongW + " 2 " + kLongV + " y\n";
const std::string kLongMiddle = " " + kLongV + " ";
const std::string kLongFirst = kLongW + " ";

INSTANTIATE_TEST_SUITE_P(
    WordEmphasis, ReplacedBlocks,
    ::testing::Values(
        ReplaceCase{"OneNumberChanged",
                    {"let x = 1;\n"},
                    {"let x = 2;\n"},
                    {{P("let x = "), E("1"), P(";\n")}},
                    {{P("let x = "), E("2"), P(";\n")}}},
        ReplaceCase{"RatioExactlyHalfPasses",
                    {"abc def\n"},
                    {"xyz uvw\n"},
                    {{E("abc"), P(" "), E("def"), P("\n")}},
                    {{E("xyz"), P(" "), E("uvw"), P("\n")}}},
        ReplaceCase{
            "RatioBelowHalfIsPlain", {"abc def\n"}, {"uvw\n"}, {{P("abc def\n")}}, {{P("uvw\n")}}},
        ReplaceCase{"ReplacedTerminatorNotEmphasized",
                    {"a x\n"},
                    {"a y"},
                    {{P("a "), E("x"), P("\n")}},
                    {{P("a "), E("y")}}},
        ReplaceCase{
            "OnlyTerminatorDeleted", {"a b\n"}, {"a b"}, {{P("a b"), P("\n")}}, {{P("a b")}}},
        ReplaceCase{"TwoLinesJoined",
                    {"a\n", "b\n"},
                    {"a b\n"},
                    {{P("a"), P("\n")}, {P("b\n")}},
                    {{P("a"), E(" "), P("b\n")}}},
        ReplaceCase{"WholesaleReplacementIsOnePiece",
                    {"same abc def\n"},
                    {"same xyz\n"},
                    {{P("same "), E("abc def"), P("\n")}},
                    {{P("same "), E("xyz"), P("\n")}}},
        ReplaceCase{"LongWordsKeepTheirPlaces",
                    {kLongOld},
                    {kLongNew},
                    {{P(kLongFirst), E("1"), P(kLongMiddle), E("x"), P("\n")}},
                    {{P(kLongFirst), E("2"), P(kLongMiddle), E("y"), P("\n")}}},
        ReplaceCase{"OneAgainstFourIsPlain",
                    {"a\n"},
                    {"a\n", "a\n", "a\n", "a\n"},
                    {{P("a\n")}},
                    {{P("a\n")}, {P("a\n")}, {P("a\n")}, {P("a\n")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineChanges, OneAgainstThreeGoesToTheWordDiff) {
  const Lines old_lines{"a b\n"};
  const Lines new_lines{"a\n", "b\n", "c\n"};
  const std::optional<LineChanges> result =
      word_emphasis(old_lines, new_lines, EditOp::replacement(0, 1, 0, 3), kPlenty);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->changes.size(), 4U);
  // Word emphasis cuts the source line; the plain form would leave it one piece.
  EXPECT_GT(result->changes[0].pieces.size(), 1U);
}

// The other side's words inside the bytes the two sides of a block share at their start and end
// are copied from the source side's cut instead of being cut again. Lines copied one by one into
// strings of their own hide what they share, so every word of those is cut: both must give the
// same pieces, on edits that fall next to, inside and across words, line ends, long words and
// non-ASCII letters.
TEST(LineChanges, SharedEndsGiveThePiecesOfCuttingEverything) {
  const std::vector<std::string> bits = {
      "ab", "x", " ", "  ", ".",  ":",    "_",        "1",
      "22", ",", "'", "\r", "\n", "\r\n", "\xC3\xA9", std::string(300, 'w')};
  std::mt19937 rng(31);
  const auto random_bits = [&](size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(bits[rng() % bits.size()]);
    return out;
  };
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
  };
  size_t rounds_sharing = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> base = random_bits(rng() % 60 + 1);
    // A small edit somewhere: a few bits replaced by a few others (either may be none).
    std::vector<std::string> edited = base;
    const size_t at = rng() % (edited.size() + 1);
    const size_t removed = std::min<size_t>(rng() % 3, edited.size() - at);
    edited.erase(edited.begin() + static_cast<ptrdiff_t>(at),
                 edited.begin() + static_cast<ptrdiff_t>(at + removed));
    const std::vector<std::string> inserted = random_bits(rng() % 3);
    edited.insert(edited.begin() + static_cast<ptrdiff_t>(at), inserted.begin(), inserted.end());
    const std::string source = joined(base);
    const std::string other = joined(edited);

    const Lines old_lines = split_lines(source);
    const Lines new_lines = split_lines(other);
    if (old_lines.empty() || new_lines.empty()) continue;
    const std::vector<std::string> old_copies(old_lines.begin(), old_lines.end());
    const std::vector<std::string> new_copies(new_lines.begin(), new_lines.end());
    const Lines old_apart(old_copies.begin(), old_copies.end());
    const Lines new_apart(new_copies.begin(), new_copies.end());
    const EditOp op = EditOp::replacement(0, old_lines.size(), 0, new_lines.size());
    const SharedEnds ends = shared_ends(old_lines, new_lines, op);
    if (ends.prefix + ends.suffix > 0) ++rounds_sharing;

    const std::optional<LineChanges> shared = word_emphasis(old_lines, new_lines, op, kPlenty);
    const std::optional<LineChanges> apart = word_emphasis(old_apart, new_apart, op, kPlenty);
    ASSERT_EQ(shared.has_value(), apart.has_value())
        << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(other);
    if (!shared) continue;
    ASSERT_EQ(shared->changes.size(), apart->changes.size());
    for (size_t i = 0; i < shared->changes.size(); ++i) {
      const LineChange& a = shared->changes[i];
      const LineChange& b = apart->changes[i];
      ASSERT_TRUE(a.kind == b.kind && a.old_line == b.old_line && a.new_line == b.new_line);
      ASSERT_EQ(Pieces(a.pieces.begin(), a.pieces.end()), Pieces(b.pieces.begin(), b.pieces.end()))
          << "change " << i << " of " << ::testing::PrintToString(source) << " vs "
          << ::testing::PrintToString(other);
    }
  }
  // Nearly every round shares bytes at an end, so the copying was put to the test.
  EXPECT_GT(rounds_sharing, 2000U);
}

// A long line replaced by one that shares most of it is diffed around its change only; the
// answer must be that of diffing every word of both lines (which the block gets when its shared
// ends are not given), under each whitespace choice. Words repeat a lot here and some occur once;
// the edits copy text from elsewhere in the line (so that a word occurring once in the shared
// stretches occurs again on one side only), swap neighbouring stretches (moved words, which
// anchors match differently) and add words to long runs of one repeated pair of words (which
// compaction slides far). The lines end in white space of their own now and then, which the
// choices leave out.
TEST(LineChanges, LongLineDiffedAroundItsChangeGivesTheFullAnswer) {
  const std::vector<std::string> bits = {"ab", "x", " ", ".", ":", "_", "1", "2", ",", "'", "\t"};
  const std::vector<std::string> line_ends = {"", "\n", "\r\n", " \n", "\t\t", "  \r\n"};
  std::mt19937 rng(37);
  const auto below = [&](size_t n) { return n == 0 ? size_t{0} : rng() % n; };
  std::array<size_t, 3> emphasized{};
  std::array<size_t, 3> taken_around{};
  for (int round = 0; round < 1500; ++round) {
    std::string base;
    const size_t length = 600 + below(3000);
    while (base.size() < length) {
      if (below(50) == 0) {
        base += "u" + std::to_string(rng()) + " ";  // a word that occurs once
      } else if (below(60) == 0) {
        const std::string pair = bits[below(bits.size())] + " ";
        for (size_t n = 30 + below(200); n > 0; --n) base += pair;
      } else {
        base += bits[below(bits.size())];
      }
    }
    std::string edited = base;
    for (size_t edits = 1 + below(3); edits > 0; --edits) {
      const size_t at = below(edited.size() + 1);
      const size_t kind = below(4);
      if (kind == 0) {
        edited.replace(at, std::min<size_t>(below(8), edited.size() - at),
                       bits[below(bits.size())]);
      } else if (kind == 1) {
        const size_t from = below(edited.size());
        edited.insert(at, edited.substr(from, 5 + below(30)));
      } else if (kind == 2 && at + 2 < edited.size()) {
        const size_t first = 1 + below(std::min<size_t>(20, edited.size() - at - 1));
        const size_t second = std::min<size_t>(1 + below(20), edited.size() - at - first);
        edited.replace(at, first + second,
                       edited.substr(at + first, second) + edited.substr(at, first));
      } else {
        const std::string pair = bits[below(bits.size())] + " ";
        for (size_t n = 1 + below(4); n > 0; --n) edited.insert(at, pair);
      }
    }
    const std::string source = base + line_ends[below(line_ends.size())];
    const std::string other = edited + line_ends[below(line_ends.size())];
    const Lines old_lines{source};
    const Lines new_lines{other};
    const EditOp op = EditOp::replacement(0, 1, 0, 1);
    const SharedEnds ends = shared_ends(old_lines, new_lines, op);
    for (const Whitespace choice : {Whitespace::Exact, Whitespace::AtLineEnd, Whitespace::All}) {
      const auto c = static_cast<size_t>(choice);
      std::optional<LineChanges> unused;
      taken_around[c] += line_changes_detail::word_emphasis_around_change(
          source, other, ends, kPlenty, unused, op, choice);
      const std::optional<LineChanges> around =
          word_emphasis(old_lines, new_lines, op, kPlenty, ends, choice);
      const std::optional<LineChanges> full =
          word_emphasis(old_lines, new_lines, op, kPlenty, SharedEnds{}, choice);
      ASSERT_EQ(around.has_value(), full.has_value()) << WHITESPACE_NAMES[c] << "\n"
                                                      << source << "\nvs\n"
                                                      << other;
      if (!around) continue;
      for (size_t i = 0; i < 2; ++i) {
        const Pieces a(around->changes[i].pieces.begin(), around->changes[i].pieces.end());
        const Pieces b(full->changes[i].pieces.begin(), full->changes[i].pieces.end());
        ASSERT_EQ(a, b) << WHITESPACE_NAMES[c] << ", side " << i << " of\n"
                        << source << "\nvs\n"
                        << other;
        emphasized[c] +=
            std::count_if(a.begin(), a.end(), [](const Piece& p) { return p.emphasized; });
      }
      EXPECT_EQ(around->changes[0].old_line, 0U);
      EXPECT_EQ(around->changes[1].new_line, 0U);
    }
  }
  for (size_t c = 0; c < 3; ++c) {
    // Most rounds were diffed around their change, and changed words were found.
    EXPECT_GT(taken_around[c], 750U) << WHITESPACE_NAMES[c];
    EXPECT_GT(emphasized[c], 0U) << WHITESPACE_NAMES[c];
  }
}

TEST(LineChanges, SharedEndsOfABlock) {
  const std::string source = "keep\nlet x = 1;\nend\n";
  const std::string other = "keep\nlet x = 22;\nend\n";
  const Lines old_lines = split_lines(source);
  const Lines new_lines = split_lines(other);
  const SharedEnds ends = shared_ends(old_lines, new_lines, EditOp::replacement(1, 1, 1, 1));
  EXPECT_EQ(ends.old_size, 11U);
  EXPECT_EQ(ends.new_size, 12U);
  EXPECT_EQ(ends.prefix, 8U);  // "let x = "
  EXPECT_EQ(ends.suffix, 2U);  // ";\n"
  EXPECT_EQ(ends.changed(), 3U);
  // Lines that do not lie one after another share nothing as far as the block can tell.
  const std::string first = "let x = 1;\n";
  const std::string second = "end\n";
  const Lines apart_old{first, second};
  const Lines apart_new{first, second};
  const SharedEnds apart = shared_ends(apart_old, apart_new, EditOp::replacement(0, 2, 0, 2));
  EXPECT_EQ(apart.prefix + apart.suffix, 0U);
  EXPECT_EQ(apart.changed(), 30U);
}

}  // namespace
}  // namespace twinpane::diff
