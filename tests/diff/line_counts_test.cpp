// The folder view's line counts: the lines the window would paint for the same pair.
#include "diff/line_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "diff/diff.h"
#include "diff/split_lines.h"
#include "random_texts.h"

namespace twinpane::diff {
namespace {

TEST(CountLines, CountsTheLinesSplitLinesCuts) {
  struct Case {
    std::string text;
    size_t lines;
  };
  // A line feed, a CRLF pair and a lone CR each end one line, and text after the last of them is a
  // line too. So "a\r\r\nb" has three: "a\r", "\r\n" and "b". In "\n\r" the order is reversed, so
  // the two do not pair up and give two lines.
  const std::vector<Case> cases{{"", 0},     {"a", 1},          {"a\n", 1},    {"a\nb", 2},
                                {"\n\n", 2}, {"a\r\nb\r\n", 2}, {"a\rb\r", 2}, {"a\r\r\nb", 3},
                                {"\r", 1},   {"\n\r", 2}};
  for (const Case& c : cases)
    EXPECT_EQ(count_lines(c.text), c.lines) << ::testing::PrintToString(c.text);
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const std::string text = testing::random_text(rng, 12);
    EXPECT_EQ(count_lines(text), split_lines(text).size()) << ::testing::PrintToString(text);
  }
}

// Every line the answer paints is counted, and nothing else, under every whitespace choice.
TEST(CountChangedLines, CountsTheLinesTheDiffPaints) {
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    const std::string source = testing::random_text(rng, 10);
    const std::string other = testing::random_text(rng, 10);
    for (const Whitespace whitespace :
         {Whitespace::Exact, Whitespace::AtLineEnd, Whitespace::All}) {
      DiffBudgets budgets;
      budgets.whitespace = whitespace;
      const DiffResponse painted = run_diff_line(source, other, budgets);
      // One line can be painted in several segments, so the set counts its number once.
      const auto lines = [](const std::vector<DiffSegment>& segments) {
        std::set<uint64_t> numbers;
        for (const DiffSegment& segment : segments) numbers.insert(segment.line_number);
        return numbers.size();
      };
      // The other side's count comes first in LineCounts and the source's second, the reverse of
      // the argument order. Both calls get the same budgets, so they work under the same
      // whitespace choice.
      EXPECT_EQ(count_changed_lines(source, other, budgets),
                (LineCounts{lines(painted.other_segments), lines(painted.source_segments)}))
          << ::testing::PrintToString(source) << " " << ::testing::PrintToString(other);
    }
  }
}

}  // namespace
}  // namespace twinpane::diff
