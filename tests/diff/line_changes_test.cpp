#include "diff/line_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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
