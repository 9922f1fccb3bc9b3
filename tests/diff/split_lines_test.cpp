#include "diff/split_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace twinpane::diff {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, KeepsEveryTerminatorWithItsLine) {
  const std::vector<std::pair<std::string_view, Lines>> cases{
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a\n"}},
      {"a\r\nb", {"a\r\n", "b"}},
      {"a\rb\n\n", {"a\r", "b\n", "\n"}},
      {"\r\r\n", {"\r", "\r\n"}},
      {"\n\r", {"\n", "\r"}},
      {"x\r\n\ry", {"x\r\n", "\r", "y"}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(split_lines(text), lines) << "text: " << ::testing::PrintToString(text);
  }
}

TEST(SplitLines, SplitsALargeTextOfLoneCarriageReturns) {
  // Old Mac line ends, with one line feed far from the start and a CRLF near the end: every line
  // must still end at its own terminator, wherever the next line feed is.
  std::string text;
  std::vector<size_t> ends;
  for (int i = 0; i < 50000; ++i) {
    text += "line " + std::to_string(i);
    text += i == 100 ? "\n" : (i == 49990 ? "\r\n" : "\r");
    ends.push_back(text.size());
  }
  text += "tail";
  ends.push_back(text.size());

  const Lines lines = split_lines(text);
  ASSERT_EQ(lines.size(), ends.size());
  size_t start = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], std::string_view(text).substr(start, ends[i] - start)) << "line " << i;
    start = ends[i];
  }
}

}  // namespace
}  // namespace twinpane::diff
