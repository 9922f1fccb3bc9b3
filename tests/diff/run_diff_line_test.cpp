#include "diff/run_diff_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diff/diff_request.h"
#include "diff/split_lines.h"

namespace twinpane::diff {
namespace {

using Segments = std::vector<DiffSegment>;

}  // namespace

void PrintTo(const DiffSegment& s, std::ostream* os) {
  *os << "{" << s.line_number << ", " << s.index_start << ", " << s.index_end << ", "
      << (s.emphasis ? "true" : "false") << "}";
}

namespace {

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

// Random texts over a few line and word shapes, with CRLF, lone CR, astral characters and
// missing final terminators.
std::string random_text(std::mt19937& rng, int max_lines) {
  static const std::vector<std::string> words{
      "a", "b", "foo", "\U0001F600", "é", "中", " ", "  ", "\t", ";", "x1", "\u200D", "\u0301"};
  static const std::vector<std::string> ends{"\n", "\r\n", "\r", "\n"};
  std::uniform_int_distribution<int> line_count(0, max_lines);
  std::uniform_int_distribution<size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<size_t> end(0, ends.size() - 1);
  std::uniform_int_distribution<int> word_count(0, 5);
  std::string text;
  const int lines = line_count(rng);
  for (int i = 0; i < lines; ++i) {
    for (int w = word_count(rng); w > 0; --w) text += words[word(rng)];
    text += ends[end(rng)];
  }
  if (!text.empty() && rng() % 3 == 0) text.pop_back();
  return text;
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

  DiffNotes in_time;
  EXPECT_EQ(run_diff_line(source, other, DiffBudgets{}, &in_time), past_deadline);
  EXPECT_FALSE(in_time.line_deadline_passed);
}

TEST(RunDiffLine, SpentWordPhaseBudgetLeavesTheBlocksAfterItPlain) {
  // Three replaced blocks, each of which gets word emphasis while the word phase has time.
  const std::string source = "a\nlet x = 1;\nb\nlet y = 1;\nc\nlet z = 1;\nd\n";
  const std::string other = "a\nlet x = 2;\nb\nlet y = 2;\nc\nlet z = 2;\nd\n";
  DiffNotes notes;
  const DiffResponse in_time = run_diff_line(source, other, DiffBudgets{}, &notes);
  EXPECT_EQ(notes.blocks_past_word_budget, 0U);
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
  EXPECT_EQ(limited.source_segments,
            (Segments{{1, 0, 27, false}, {3, 0, 8, false}, {3, 8, 9, true}, {3, 9, 11, false}}));
  EXPECT_EQ(limited.other_segments,
            (Segments{{1, 0, 27, false}, {3, 0, 8, false}, {3, 8, 9, true}, {3, 9, 11, false}}));

  budgets.word_block_max_changed_bytes = 40;
  EXPECT_EQ(run_diff_line(source, other, budgets, &notes), in_full);
  EXPECT_EQ(notes.blocks_too_large_for_words, 0U);
}

}  // namespace
}  // namespace twinpane::diff
