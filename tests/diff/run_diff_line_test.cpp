#include "diff/run_diff_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diff/diff_request.h"
#include "diff/split_lines.h"
#include "diff/split_words.h"
#include "random_texts.h"

namespace twinpane::diff {
namespace {

using Segments = std::vector<DiffSegment>;

}  // namespace

void PrintTo(const DiffSegment& s, std::ostream* os) {
  *os << "{" << s.line_number << ", " << s.index_start << ", " << s.index_end << ", "
      << (s.emphasis ? "true" : "false") << "}";
}

namespace {

using testing::random_text;

struct RequestCase {
  const char* name;
  std::string source;
  std::string other;
  Segments source_segments;
  Segments other_segments;
};

class DiffRequests : public ::testing::TestWithParam<RequestCase> {};

uint64_t first_line(const Segments& segments) {
  return segments.empty() ? NO_DIFF_LINE : segments.front().line_number;
}

TEST_P(DiffRequests, GiveTheExpectedSegments) {
  const RequestCase& c = GetParam();
  const DiffResponse response = run_diff_line(c.source, c.other);
  EXPECT_EQ(response.source_segments, c.source_segments);
  EXPECT_EQ(response.other_segments, c.other_segments);
  EXPECT_EQ(response.source_first_diff_line, first_line(c.source_segments));
  EXPECT_EQ(response.other_first_diff_line, first_line(c.other_segments));
  EXPECT_FALSE(response.timed_out);
}

INSTANTIATE_TEST_SUITE_P(
    RunDiffLine, DiffRequests,
    ::testing::Values(
        RequestCase{"BothEmpty", "", "", {}, {}},
        RequestCase{"Identical", "a\nb\r\nc", "a\nb\r\nc", {}, {}},
        RequestCase{"SourceEmpty", "", "a\nb\n", {}, {{0, 0, 2, false}, {1, 0, 2, false}}},
        RequestCase{"OnlyTerminatorDiffers",
                    "x\n",
                    "x",
                    {{0, 0, 1, false}, {0, 1, 2, false}},
                    {{0, 0, 1, false}}},
        RequestCase{"OneNumberChanged",
                    "let x = 1;\n",
                    "let x = 2;\n",
                    {{0, 0, 8, false}, {0, 8, 9, true}, {0, 9, 11, false}},
                    {{0, 0, 8, false}, {0, 8, 9, true}, {0, 9, 11, false}}},
        // Deleted and inserted lines away from the start: each is one plain segment at its
        // own line number on its own side.
        RequestCase{"DeletedAndInsertedLinesAreWholeAtTheirLines",
                    "a\nb\nc\nd\n",
                    "a\nd\ne\nf",
                    {{1, 0, 2, false}, {2, 0, 2, false}},
                    {{2, 0, 2, false}, {3, 0, 1, false}}},
        RequestCase{"CrLfCountsTwoUnits", "keep\nold\r\n", "keep\n", {{1, 0, 5, false}}, {}},
        RequestCase{"AstralCharactersCountTwoUnits",
                    "a \U0001F600 b\n",
                    "a \U0001F600 c\n",
                    // 'a', ' ', the emoji (2 units), ' ' then 'b' at 5, '\n' at 6.
                    {{0, 0, 5, false}, {0, 5, 6, true}, {0, 6, 7, false}},
                    {{0, 0, 5, false}, {0, 5, 6, true}, {0, 6, 7, false}}},
        RequestCase{"LoneCarriageReturnEndsALine",
                    "a\rb\r",
                    "a\rc\r",
                    {{1, 0, 1, true}, {1, 1, 2, false}},
                    {{1, 0, 1, true}, {1, 1, 2, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunDiffLine, SlowLinePhaseIsStrictlyLongerThanTheLimit) {
  using std::chrono::nanoseconds;
  EXPECT_FALSE(is_slow_line_phase(nanoseconds(150'000'000)));
  EXPECT_TRUE(is_slow_line_phase(nanoseconds(150'000'001)));
  EXPECT_TRUE(is_slow_line_phase(std::chrono::seconds(1)));
}

// Segments tile every line they touch, in order, from 0 to the line's length in UTF-16 units,
// each offset on a UTF-16 boundary of the line; the first line value is the smallest line.
::testing::AssertionResult tiles_changed_lines(const Segments& segments, uint64_t first,
                                               const std::string& text) {
  const auto lines = split_lines(text);
  if (first != (segments.empty() ? NO_DIFF_LINE : segments.front().line_number)) {
    return ::testing::AssertionFailure() << "first diff line " << first;
  }
  size_t i = 0;
  while (i < segments.size()) {
    const uint64_t line = segments[i].line_number;
    if (line >= lines.size()) return ::testing::AssertionFailure() << "no line " << line;
    if (i > 0 && segments[i - 1].line_number >= line) {
      return ::testing::AssertionFailure() << "lines out of order at " << line;
    }
    // UTF-16 offsets at which a segment may start or end in this line.
    std::vector<bool> boundary(utf16_length(lines[line]) + 1, false);
    size_t units = 0;
    boundary[0] = true;
    for (size_t b = 0; b < lines[line].size(); ++b) {
      const auto byte = static_cast<unsigned char>(lines[line][b]);
      if ((byte & 0xC0) == 0x80) continue;
      units += byte >= 0xF0 ? 2 : 1;
      // The boundary after this code point is known once its last byte is passed.
      size_t next = b + 1;
      while (next < lines[line].size() &&
             (static_cast<unsigned char>(lines[line][next]) & 0xC0) == 0x80) {
        ++next;
      }
      boundary[units] = true;
      b = next - 1;
    }
    uint64_t offset = 0;
    for (; i < segments.size() && segments[i].line_number == line; ++i) {
      const DiffSegment& s = segments[i];
      if (s.index_start != offset || s.index_end <= s.index_start ||
          s.index_end >= boundary.size() || !boundary[s.index_end]) {
        return ::testing::AssertionFailure() << "bad segment in line " << line;
      }
      offset = s.index_end;
    }
    if (offset != boundary.size() - 1) {
      return ::testing::AssertionFailure() << "line " << line << " not covered to its end";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(RunDiffLineProperties, SegmentsTileEachChangedLine) {
  std::mt19937 rng(5);
  for (int round = 0; round < 1500; ++round) {
    const std::string source = random_text(rng, 8);
    const std::string other = round % 3 == 0 ? source : random_text(rng, 8);
    for (const bool passed : {false, true}) {
      DiffBudgets budgets;
      if (passed) budgets.line_budget = budgets.word_budget = -std::chrono::seconds(1);
      const DiffResponse r = run_diff_line(source, other, budgets);
      ASSERT_TRUE(tiles_changed_lines(r.source_segments, r.source_first_diff_line, source))
          << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(other);
      ASSERT_TRUE(tiles_changed_lines(r.other_segments, r.other_first_diff_line, other))
          << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(other);
      if (source == other) {
        EXPECT_TRUE(r.source_segments.empty() && r.other_segments.empty());
      }
    }
  }
}

TEST(RunDiffLineProperties, IdMappingGivesTheSameSegments) {
  std::mt19937 rng(9);
  for (int round = 0; round < 30; ++round) {
    std::string source;
    std::string other;
    for (int i = 0; i < 150; ++i) {
      const std::string line = "value " + std::to_string(rng() % 40) + " = " +
                               std::to_string(rng() % 3) + (i % 7 == 0 ? "\r\n" : "\n");
      source += line;
      other += rng() % 6 == 0 ? "value " + std::to_string(rng() % 40) + "\n" : line;
    }
    DiffBudgets by_text;
    by_text.map_line_ids = false;
    EXPECT_EQ(run_diff_line(source, other), run_diff_line(source, other, by_text));
  }
}

std::vector<uint64_t> lines_of(const Segments& segments) {
  std::vector<uint64_t> lines;
  for (const DiffSegment& s : segments) {
    if (lines.empty() || lines.back() != s.line_number) lines.push_back(s.line_number);
  }
  return lines;
}

TEST(RunDiffLine, PassedLineDeadlineStillFindsTheEqualLines) {
  // Past the line deadline, lines are still matched (a stretch this small is searched in full),
  // so the answer is the one given with time to spare rather than one block of changed lines.
  const std::string source = "p\nk\nq\nk\nr\n";
  const std::string other = "s\nk\nt\nk\nu\n";
  DiffBudgets budgets;
  budgets.line_budget = -std::chrono::seconds(1);
  DiffNotes notes;
  const DiffResponse past_deadline = run_diff_line(source, other, budgets, &notes);
  EXPECT_TRUE(notes.line_deadline_passed);
  EXPECT_EQ(lines_of(past_deadline.source_segments), (std::vector<uint64_t>{0, 2, 4}));
  EXPECT_EQ(lines_of(past_deadline.other_segments), (std::vector<uint64_t>{0, 2, 4}));

  // The same segments, but only the search with time to spare can vouch for them.
  EXPECT_TRUE(past_deadline.simplified);
  DiffNotes in_time;
  DiffResponse full = run_diff_line(source, other, DiffBudgets{}, &in_time);
  EXPECT_FALSE(in_time.line_deadline_passed);
  EXPECT_FALSE(full.simplified);
  full.simplified = true;
  EXPECT_EQ(full, past_deadline);
}

TEST(RunDiffLine, SpentLineWorkAllowanceIsASimplifiedAnswer) {
  // Lines enough to be mapped to ids and searched, with a few changed among them.
  std::string source;
  std::string other;
  for (int i = 0; i < 300; ++i) {
    source += "line " + std::to_string(i) + "\n";
    other += "line " + std::to_string(i % 50 == 7 ? -i : i) + "\n";
  }
  DiffNotes notes;
  EXPECT_FALSE(run_diff_line(source, other, DiffBudgets{}, &notes).simplified);
  EXPECT_FALSE(notes.line_deadline_passed);
  DiffBudgets budgets;
  budgets.line_work_fixed = 0;
  budgets.line_work_per_line = 0;
  EXPECT_TRUE(run_diff_line(source, other, budgets, &notes).simplified);
  EXPECT_TRUE(notes.line_work_spent);
}

TEST(RunDiffLine, SpentWordPhaseBudgetLeavesTheBlocksAfterItPlain) {
  // Three replaced blocks, each of which gets word emphasis while the word phase has time.
  const std::string source = "a\nlet x = 1;\nb\nlet y = 1;\nc\nlet z = 1;\nd\n";
  const std::string other = "a\nlet x = 2;\nb\nlet y = 2;\nc\nlet z = 2;\nd\n";
  DiffNotes notes;
  const DiffResponse in_time = run_diff_line(source, other, DiffBudgets{}, &notes);
  EXPECT_EQ(notes.blocks_past_word_budget, 0U);
  EXPECT_FALSE(in_time.simplified);
  EXPECT_EQ(std::count_if(in_time.source_segments.begin(), in_time.source_segments.end(),
                          [](const DiffSegment& s) { return s.emphasis; }),
            3);

  // With the phase's budget used up before the first block, every block after it is shown as
  // whole lines, although each block's own budget is untouched.
  DiffBudgets budgets;
  budgets.word_phase_budget = std::chrono::nanoseconds(0);
  const DiffResponse spent = run_diff_line(source, other, budgets, &notes);
  EXPECT_EQ(notes.blocks_past_word_budget, 3U);
  const Segments plain = {{1, 0, 11, false}, {3, 0, 11, false}, {5, 0, 11, false}};
  EXPECT_EQ(spent.source_segments, plain);
  EXPECT_EQ(spent.other_segments, plain);
  EXPECT_EQ(spent.source_first_diff_line, 1U);
  EXPECT_EQ(spent.other_first_diff_line, 1U);
  EXPECT_TRUE(spent.simplified);

  // A block's own deadline passing is a simplification as well.
  budgets = DiffBudgets{};
  budgets.word_budget = std::chrono::nanoseconds(0);
  const DiffResponse past_block_deadline = run_diff_line(source, other, budgets, &notes);
  EXPECT_EQ(notes.blocks_past_word_deadline, 3U);
  EXPECT_TRUE(past_block_deadline.simplified);
}

TEST(RunDiffLine, BlockWithTooManyChangedBytesIsPlain) {
  // Decided by the bytes outside what both sides share at the block's start and end, before
  // any word is cut: the same answer on every run, whatever the clock says.
  const std::string source = "a\nlet value = compute(1, 2);\nb\nlet x = 1;\nc\n";
  const std::string other = "a\nlet total = combine(3, 4);\nb\nlet x = 2;\nc\n";
  DiffNotes notes;
  const DiffResponse in_full = run_diff_line(source, other, DiffBudgets{}, &notes);
  EXPECT_EQ(notes.blocks_too_large_for_words, 0U);
  EXPECT_TRUE(std::any_of(in_full.source_segments.begin(), in_full.source_segments.end(),
                          [](const DiffSegment& s) { return s.line_number == 1 && s.emphasis; }));

  // The first block differs in "value = compute(1, 2" against "total = combine(3, 4" (40 bytes
  // both sides together), the second in "1" against "2".
  DiffBudgets budgets;
  budgets.word_block_max_changed_bytes = 39;
  const DiffResponse limited = run_diff_line(source, other, budgets, &notes);
  EXPECT_EQ(notes.blocks_too_large_for_words, 1U);
  // Plain by a fixed rule, not for want of time.
  EXPECT_FALSE(limited.simplified);
  EXPECT_EQ(limited.source_segments,
            (Segments{{1, 0, 27, false}, {3, 0, 8, false}, {3, 8, 9, true}, {3, 9, 11, false}}));
  EXPECT_EQ(limited.other_segments,
            (Segments{{1, 0, 27, false}, {3, 0, 8, false}, {3, 8, 9, true}, {3, 9, 11, false}}));

  budgets.word_block_max_changed_bytes = 40;
  EXPECT_EQ(run_diff_line(source, other, budgets, &notes), in_full);
  EXPECT_EQ(notes.blocks_too_large_for_words, 0U);
}

// Under each whitespace choice: the segments of both sides, as {source, other}.
struct WhitespaceExpect {
  Segments source;
  Segments other;
};

struct WhitespaceCase {
  const char* name;
  std::string source;
  std::string other;
  WhitespaceExpect exact;
  WhitespaceExpect eol;
  WhitespaceExpect all;
};

class WhitespaceChoices : public ::testing::TestWithParam<WhitespaceCase> {};

// `count` words, `first` then a number, each followed by a space (310 bytes for 80): more than
// the shared stretch a long line must have at an end to be diffed around its change only.
std::string words(const std::string& first, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += first + std::to_string(i) + " ";
  return text;
}

TEST_P(WhitespaceChoices, GiveTheExpectedSegments) {
  const WhitespaceCase& c = GetParam();
  for (const auto& [choice, expect] : {std::pair{Whitespace::Exact, &c.exact},
                                       {Whitespace::AtLineEnd, &c.eol},
                                       {Whitespace::All, &c.all}}) {
    DiffBudgets budgets;
    budgets.whitespace = choice;
    const DiffResponse response = run_diff_line(c.source, c.other, budgets);
    const auto name = WHITESPACE_NAMES[static_cast<size_t>(choice)];
    EXPECT_EQ(response.source_segments, expect->source) << name;
    EXPECT_EQ(response.other_segments, expect->other) << name;
    EXPECT_EQ(response.source_first_diff_line, first_line(expect->source)) << name;
    EXPECT_EQ(response.other_first_diff_line, first_line(expect->other)) << name;
    EXPECT_FALSE(response.simplified) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RunDiffLine, WhitespaceChoices,
    ::testing::Values(
        WhitespaceCase{"CrLfAgainstLf",
                       "a\r\nb\r\n",
                       "a\nb\n",
                       {{{0, 0, 1, false}, {0, 1, 3, false}, {1, 0, 1, false}, {1, 1, 3, false}},
                        {{0, 0, 1, false}, {0, 1, 2, false}, {1, 0, 1, false}, {1, 1, 2, false}}},
                       {},
                       {}},
        // The last line without its terminator is the same line at its end.
        WhitespaceCase{"TrailingTabsAndAMissingLastTerminator",
                       "x = 1;\t\t\nend\n",
                       "x = 1;\nend",
                       {{{0, 0, 6, false},
                         {0, 6, 8, true},
                         {0, 8, 9, false},
                         {1, 0, 3, false},
                         {1, 3, 4, false}},
                        {{0, 0, 6, false}, {0, 6, 7, false}, {1, 0, 3, false}}},
                       {},
                       {}},
        WhitespaceCase{"ReindentedBlock",
                       "if (a) {\n  f(1);\n  g();\n}\n",
                       "if (a) {\n    f(1);\n    g();\n}\n",
                       {{{1, 0, 2, true}, {1, 2, 8, false}, {2, 0, 2, true}, {2, 2, 7, false}},
                        {{1, 0, 4, true}, {1, 4, 10, false}, {2, 0, 4, true}, {2, 4, 9, false}}},
                       {{{1, 0, 2, true}, {1, 2, 8, false}, {2, 0, 2, true}, {2, 2, 7, false}},
                        {{1, 0, 4, true}, {1, 4, 10, false}, {2, 0, 4, true}, {2, 4, 9, false}}},
                       {}},
        WhitespaceCase{"SpaceInsideALine",
                       "f(a,b);\n",
                       "f(a, b);\n",
                       // Exact cuts plain stretches where the other side's changes fall.
                       {{{0, 0, 4, false}, {0, 4, 8, false}},
                        {{0, 0, 4, false}, {0, 4, 5, true}, {0, 5, 9, false}}},
                       {{{0, 0, 8, false}}, {{0, 0, 4, false}, {0, 4, 5, true}, {0, 5, 9, false}}},
                       {}},
        // A line differing only in its trailing white space next to one that really differs:
        // only the second stays changed, and its trailing tab is never emphasized.
        WhitespaceCase{"SpaceOnlyChangeNextToARealChange",
                       "x = 1;  \nlet v = 1;\t\n",
                       "x = 1;\nlet v = 2;\n",
                       {{{0, 0, 6, false},
                         {0, 6, 8, true},
                         {0, 8, 9, false},
                         {1, 0, 8, false},
                         {1, 8, 9, true},
                         {1, 9, 10, false},
                         {1, 10, 11, true},
                         {1, 11, 12, false}},
                        {{0, 0, 6, false},
                         {0, 6, 7, false},
                         {1, 0, 8, false},
                         {1, 8, 9, true},
                         {1, 9, 10, false},
                         {1, 10, 11, false}}},
                       {{{1, 0, 8, false}, {1, 8, 9, true}, {1, 9, 12, false}},
                        {{1, 0, 8, false}, {1, 8, 9, true}, {1, 9, 11, false}}},
                       {{{1, 0, 8, false}, {1, 8, 9, true}, {1, 9, 12, false}},
                        {{1, 0, 8, false}, {1, 8, 9, true}, {1, 9, 11, false}}}},
        // Spaces inside a changed line: emphasized where they count, plain where they do not.
        WhitespaceCase{"SpacesAroundAChangedWord",
                       "let  v = 1;\n",
                       "let v=2;\n",
                       {{{0, 0, 3, false},
                         {0, 3, 5, true},
                         {0, 5, 6, false},
                         {0, 6, 7, true},
                         {0, 7, 8, false},
                         {0, 8, 10, true},
                         {0, 10, 12, false}},
                        {{0, 0, 3, false},
                         {0, 3, 4, true},
                         {0, 4, 5, false},
                         {0, 5, 6, false},
                         {0, 6, 7, true},
                         {0, 7, 9, false}}},
                       {{{0, 0, 3, false},
                         {0, 3, 5, true},
                         {0, 5, 6, false},
                         {0, 6, 7, true},
                         {0, 7, 8, false},
                         {0, 8, 10, true},
                         {0, 10, 12, false}},
                        {{0, 0, 3, false},
                         {0, 3, 4, true},
                         {0, 4, 6, false},
                         {0, 6, 7, true},
                         {0, 7, 9, false}}},
                       {{{0, 0, 9, false}, {0, 9, 10, true}, {0, 10, 12, false}},
                        {{0, 0, 6, false}, {0, 6, 7, true}, {0, 7, 9, false}}}},
        // A long line changed in its middle, diffed around the change only under every choice:
        // "x = 1;" against "x  =  2;" at 310, and the line ends differ in white space. The
        // spaces emphasized under Exact and AtLineEnd are plain under All, and the white space
        // at the line's end is emphasized under Exact only.
        WhitespaceCase{"LongLineChangedInItsMiddle",
                       words("w", 80) + "x = 1;" + words("v", 80) + " \r\n",
                       words("w", 80) + "x  =  2;" + words("v", 80) + "\n",
                       {{{0, 0, 311, false},
                         {0, 311, 312, true},
                         {0, 312, 313, false},
                         {0, 313, 315, true},
                         {0, 315, 625, false},
                         {0, 625, 627, true},
                         {0, 627, 629, false}},
                        {{0, 0, 311, false},
                         {0, 311, 313, true},
                         {0, 313, 314, false},
                         {0, 314, 317, true},
                         {0, 317, 627, false},
                         {0, 627, 628, true},
                         {0, 628, 629, false}}},
                       {{{0, 0, 311, false},
                         {0, 311, 312, true},
                         {0, 312, 313, false},
                         {0, 313, 315, true},
                         {0, 315, 629, false}},
                        {{0, 0, 311, false},
                         {0, 311, 313, true},
                         {0, 313, 314, false},
                         {0, 314, 317, true},
                         {0, 317, 629, false}}},
                       {{{0, 0, 314, false}, {0, 314, 315, true}, {0, 315, 629, false}},
                        {{0, 0, 316, false}, {0, 316, 317, true}, {0, 317, 629, false}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunDiffLine, WhitespaceChoicesGoByTheirNames) {
  EXPECT_EQ(whitespace_from_name("exact"), Whitespace::Exact);
  EXPECT_EQ(whitespace_from_name("eol"), Whitespace::AtLineEnd);
  EXPECT_EQ(whitespace_from_name("all"), Whitespace::All);
  for (const char* name : {"", "EOL", "none", "all "}) {
    EXPECT_EQ(whitespace_from_name(name), std::nullopt) << name;
  }
}

bool space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// For each UTF-16 unit of a line, whether it is white space, and whether it is part of the
// white space at the line's end.
struct UnitSpace {
  std::vector<bool> space;
  std::vector<bool> trailing;
};

UnitSpace unit_space(std::string_view line) {
  UnitSpace units;
  for (size_t b = 0; b < line.size(); ++b) {
    const auto byte = static_cast<unsigned char>(line[b]);
    if ((byte & 0xC0) == 0x80) continue;
    for (int u = byte >= 0xF0 ? 2 : 1; u > 0; --u) units.space.push_back(space_byte(line[b]));
  }
  units.trailing.assign(units.space.size(), false);
  for (size_t u = units.space.size(); u > 0 && units.space[u - 1]; --u) {
    units.trailing[u - 1] = true;
  }
  return units;
}

// No emphasized segment holds white space the choice leaves out.
::testing::AssertionResult no_ignored_space_emphasized(const Segments& segments,
                                                       const std::string& text, Whitespace choice) {
  const auto lines = split_lines(text);
  for (const DiffSegment& s : segments) {
    if (!s.emphasis) continue;
    const UnitSpace units = unit_space(lines[s.line_number]);
    const std::vector<bool>& ignored = choice == Whitespace::All ? units.space : units.trailing;
    for (uint64_t u = s.index_start; u < s.index_end; ++u) {
      if (ignored[u]) {
        return ::testing::AssertionFailure() << WHITESPACE_NAMES[static_cast<size_t>(choice)]
                                             << ": space emphasized in line " << s.line_number;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The text with its white space changed where `choice` does not count it: every line ends in
// LF or CRLF after some spaces and tabs, and under All the white space inside each line is
// changed too (taken out, or spaces and tabs put in) at the cuts between words.
std::string respaced(const std::string& text, Whitespace choice, std::mt19937& rng) {
  static const std::vector<std::string> spaces{"", " ", "\t", "  ", " \t"};
  std::uniform_int_distribution<size_t> pick(0, spaces.size() - 1);
  std::string out;
  for (const std::string_view line : split_lines(text)) {
    size_t end = line.size();
    while (end > 0 && space_byte(line[end - 1])) --end;
    const std::string_view body = line.substr(0, end);
    if (choice == Whitespace::All) {
      for (const std::string_view word : split_words(body)) {
        if (std::all_of(word.begin(), word.end(), space_byte)) {
          out += spaces[pick(rng)];
        } else {
          out += word;
          if (rng() % 4 == 0) out += spaces[pick(rng)];
        }
      }
    } else {
      out += body;
    }
    out += spaces[pick(rng)];
    out += rng() % 2 == 0 ? "\n" : "\r\n";
  }
  return out;
}

TEST(RunDiffLineProperties, IgnoredWhiteSpaceNeitherTintsNorIsEmphasized) {
  std::mt19937 rng(21);
  for (int round = 0; round < 800; ++round) {
    const std::string source = random_text(rng, 8);
    const std::string other = random_text(rng, 8);
    for (const Whitespace choice : {Whitespace::AtLineEnd, Whitespace::All}) {
      DiffBudgets budgets;
      budgets.whitespace = choice;
      // Texts differing only in white space the choice leaves out have no changed line.
      const std::string variant = respaced(source, choice, rng);
      const DiffResponse same = run_diff_line(source, variant, budgets);
      EXPECT_TRUE(same.source_segments.empty() && same.other_segments.empty())
          << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(variant);

      // Texts that really differ: the segments tile the changed lines, and what the choice
      // leaves out is never emphasized.
      const DiffResponse r = run_diff_line(source, other, budgets);
      ASSERT_TRUE(tiles_changed_lines(r.source_segments, r.source_first_diff_line, source));
      ASSERT_TRUE(tiles_changed_lines(r.other_segments, r.other_first_diff_line, other));
      EXPECT_TRUE(no_ignored_space_emphasized(r.source_segments, source, choice))
          << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(other);
      EXPECT_TRUE(no_ignored_space_emphasized(r.other_segments, other, choice))
          << ::testing::PrintToString(source) << " vs " << ::testing::PrintToString(other);
    }
  }
}

TEST(RunDiffLine, WhitespaceChoiceHoldsOnLargeTextsMappedToIds) {
  // Past the id threshold the line ids come from the compared forms: a re-indented CRLF copy
  // of a file is the same file under All, and only its indentation changed under AtLineEnd.
  std::string source;
  std::string other;
  for (int i = 0; i < 400; ++i) {
    source += "  value_" + std::to_string(i % 37) + " = f(" + std::to_string(i) + ");\n";
    other += "    value_" + std::to_string(i % 37) + " = f(" + std::to_string(i) + ");\r\n";
  }
  DiffBudgets budgets;
  budgets.whitespace = Whitespace::All;
  const DiffResponse all = run_diff_line(source, other, budgets);
  EXPECT_TRUE(all.source_segments.empty() && all.other_segments.empty());
  budgets.whitespace = Whitespace::AtLineEnd;
  const DiffResponse eol = run_diff_line(source, other, budgets);
  EXPECT_EQ(lines_of(eol.source_segments).size(), 400U);
  // Only the indentation is emphasized, never the line ends.
  for (const DiffSegment& s : eol.other_segments) {
    EXPECT_EQ(s.emphasis, s.index_start == 0) << s.line_number;
  }
}

}  // namespace
}  // namespace twinpane::diff
