#include "diff/line_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace
}  // namespace twinpane::diff
