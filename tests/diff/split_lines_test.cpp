#include "diff/split_lines.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace twinpane::diff
