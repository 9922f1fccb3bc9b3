#include "diff/split_words.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace twinpane::diff {
namespace {

using Tokens = std::vector<std::string_view>;

TEST(SplitWords, CutsSourceLikeLines) {
  const std::vector<std::pair<std::string_view, Tokens>> cases{
      {"let x = 1;\n", {"let", " ", "x", " ", "=", " ", "1", ";", "\n"}},
      {"foo_bar(3.14, a.b)\r\n", {"foo_bar", "(", "3.14", ",", " ", "a.b", ")", "\r\n"}},
      {"  \t\tx", {"  ", "\t", "\t", "x"}},
      {"don't stop", {"don't", " ", "stop"}},
      {"\r\r\n", {"\r", "\r\n"}},
  };
  for (const auto& [line, tokens] : cases) {
    EXPECT_EQ(split_words(line), tokens) << ::testing::PrintToString(line);
  }
}

TEST(SplitWords, HanIdeographsAreWordsOfTheirOwn) {
  // A dictionary would keep words such as 中文 together; the default rules do not.
  EXPECT_EQ(split_words("我们说中文\n"), (Tokens{"我", "们", "说", "中", "文", "\n"}));
  EXPECT_EQ(split_words("ひらがなカタカナ"), (Tokens{"ひ", "ら", "が", "な", "カタカナ"}));
  EXPECT_EQ(split_words("ภาษาไทย"), (Tokens{"ภ", "า", "ษ", "า", "ไ", "ท", "ย"}));
}

TEST(SplitWords, EmojiZwjSequenceStaysWhole) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string line = "x " + family + " \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE";
  EXPECT_EQ(split_words(line), (Tokens{"x", " ", family, " ", "\U0001F1E9\U0001F1EA",
                                       "\U0001F1EB\U0001F1F7", "\U0001F1EE"}));
}

// The conformance file of the Unicode word-boundary rules, from Debian's unicode-data package:
// each line lists code points with ÷ (break) or × (no break) between them.
TEST(SplitWords, FollowsTheUnicodeConformanceFile) {
  std::ifstream file("/usr/share/unicode/auxiliary/WordBreakTest.txt");
  if (!file) GTEST_SKIP() << "unicode-data is not installed";
  std::string row;
  int checked = 0;
  while (std::getline(file, row)) {
    row = row.substr(0, row.find('#'));
    std::istringstream fields(row);
    std::string field;
    std::string text;
    std::vector<size_t> breaks;
    while (fields >> field) {
      if (field == "\xC3\xB7") {
        breaks.push_back(text.size());
      } else if (field != "\xC3\x97") {
        icu::UnicodeString(static_cast<UChar32>(std::stoul(field, nullptr, 16))).toUTF8String(text);
      }
    }
    if (text.empty()) continue;
    std::vector<size_t> got{0};
    for (std::string_view token : split_words(text)) got.push_back(got.back() + token.size());
    EXPECT_EQ(got, breaks) << "conformance row: " << row;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// Plain ASCII lines take a shortcut past the rule engine; it must cut exactly where the engine
// does. Random lines over the characters whose rules interact (letters, digits, the middle
// characters, the connector, spaces, line ends) and a few others.
TEST(SplitWords, AsciiShortcutAgreesWithTheRuleEngine) {
  const std::string alphabet = "aZ09_:.,;'\" \t\r\n\v\f-(#*";
  std::mt19937 rng(17);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string line(static_cast<size_t>(length(rng)), ' ');
    for (char& c : line) c = alphabet[pick(rng)];
    Tokens by_rules;
    split_words_by_rules(line, by_rules);
    ASSERT_EQ(split_words(line), by_rules) << ::testing::PrintToString(line);
  }
  std::string every_ascii;
  for (int c = 1; c < 128; ++c) every_ascii += static_cast<char>(c);
  Tokens by_rules;
  split_words_by_rules(every_ascii, by_rules);
  EXPECT_EQ(split_words(every_ascii), by_rules);
}

}  // namespace
}  // namespace twinpane::diff
