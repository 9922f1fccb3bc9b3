/*
 * Checks helpers of the detection pipeline by calling them directly on small values, without files
 * or shared state. They cover cutting a text to a byte limit, combining the candidates of two
 * steps, and telling UTF-8 from other bytes.
 */
#include "lib/pipeline.h"
#include "reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace langscope {
namespace {

using Names = std::vector<std::string_view>;

TEST(TruncateToCharBoundary, CutsAtMostLimitBytesWithoutSplittingACharacter) {
  EXPECT_EQ(truncate_to_char_boundary("abc", 3), "abc");
  EXPECT_EQ(truncate_to_char_boundary("abc", 2), "ab");
  EXPECT_EQ(truncate_to_char_boundary("", 0), "");
  // "é" is two bytes, "→" three, "😀" four.
  EXPECT_EQ(truncate_to_char_boundary("aé", 2), "a");
  // The arrow takes bytes 1 to 3, so a limit of 3 would keep two of its three bytes; the cut falls
  // back to 1.
  EXPECT_EQ(truncate_to_char_boundary("a→b", 3), "a");
  EXPECT_EQ(truncate_to_char_boundary("a→b", 4), "a→");
  EXPECT_EQ(truncate_to_char_boundary("😀x", 3), "");
  EXPECT_EQ(truncate_to_char_boundary("😀x", 4), "😀");
}

TEST(FilterCandidates, NarrowsButNeverEmpties) {
  const Names pl{"Prolog", "Raku", "Perl"};
  EXPECT_EQ(filter_candidates({}, Names{"Pod", "Perl"}), (Names{"Pod", "Perl"}));
  EXPECT_EQ(filter_candidates(pl, {}), pl);
  EXPECT_EQ(filter_candidates(pl, Names{"Pod", "Perl"}), (Names{"Perl"}));
  // The order of the earlier list is kept.
  EXPECT_EQ(filter_candidates(pl, Names{"Perl", "Prolog"}), (Names{"Prolog", "Perl"}));
  // With no name in common the earlier list stays whole, so a contradicting step cannot leave
  // later ones without candidates.
  EXPECT_EQ(filter_candidates(pl, Names{"Python"}), pl);
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    // An owned string with a given length, since a plain literal would end at the NUL inside.
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ASCII that is longer than one eight-byte word", true},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {std::string("nul \0 inside", 12), true},
      {"stray \x80 continuation", false},
      {"overlong \xc0\xaf slash", false},
      {"overlong \xe0\x80\xaf", false},
      {"surrogate \xed\xa0\x80", false},
      {"above max \xf4\x90\x80\x80", false},
      {"bad lead \xf8\x88\x80\x80\x80", false},
      {"truncated at the end \xe2\x86", false},
      {"bad second continuation \xe2\x86x", false},
      {"Latin-1 caf\xe9 text", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace langscope
