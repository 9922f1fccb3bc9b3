#include "diff/sequence_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diff/line_diff.h"
#include "diff/whitespace.h"
#include "script_checks.h"

namespace twinpane::diff {
namespace {

using testing::is_finished_script;

const Deadline kPlenty = Clock::now() + std::chrono::hours(1);
const Deadline kPassed = Clock::now() - std::chrono::seconds(1);

// Sequences written as strings: one letter per item.
std::vector<std::string_view> items(std::string_view letters) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < letters.size(); ++i) out.push_back(letters.substr(i, 1));
  return out;
}

std::vector<EditOp> diff(std::string_view old_letters, std::string_view new_letters,
                         Deadline deadline) {
  const auto old_items = items(old_letters);
  const auto new_items = items(new_letters);
  return diff_sequences(std::span<const std::string_view>(old_items),
                        std::span<const std::string_view>(new_items), deadline);
}

EditOp E(size_t o, size_t n, size_t len) {
  return EditOp::equal(o, n, len);
}
EditOp D(size_t o, size_t len, size_t n) {
  return EditOp::deletion(o, len, n);
}
EditOp I(size_t o, size_t n, size_t len) {
  return EditOp::insertion(o, n, len);
}
EditOp R(size_t o, size_t olen, size_t n, size_t nlen) {
  return EditOp::replacement(o, olen, n, nlen);
}

struct ScriptCase {
  const char* name;
  std::string_view old_letters;
  std::string_view new_letters;
  bool deadline_passed;
  std::vector<EditOp> expected;
};

class WorkedScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(WorkedScripts, GiveTheExpectedScript) {
  const ScriptCase& c = GetParam();
  EXPECT_EQ(diff(c.old_letters, c.new_letters, c.deadline_passed ? kPassed : kPlenty), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    SequenceDiff, WorkedScripts,
    ::testing::Values(
        ScriptCase{"BothEmpty", "", "", false, {}},
        ScriptCase{"OldEmpty", "", "ab", false, {I(0, 0, 2)}},
        ScriptCase{"NewEmpty", "ab", "", false, {D(0, 2, 0)}},
        ScriptCase{"AllEqual", "abc", "abc", false, {E(0, 0, 3)}},
        ScriptCase{"RotatedUnique", "abc", "cab", false, {I(0, 0, 1), E(0, 1, 2), D(2, 1, 3)}},
        ScriptCase{
            "RepeatDeletedAtLowest", "ababc", "abc", false, {E(0, 0, 2), D(2, 2, 2), E(4, 2, 1)}},
        ScriptCase{
            "RepeatInsertedAtLowest", "abc", "ababc", false, {E(0, 0, 2), I(2, 2, 2), E(2, 4, 1)}},
        ScriptCase{"PassedDeadlineKeepsPrefixAndSuffix",
                   "abcd",
                   "axyd",
                   true,
                   {E(0, 0, 1), R(1, 2, 1, 2), E(3, 3, 1)}},
        ScriptCase{"CommonButNotUniqueWithTime",
                   "pkqkr",
                   "sktku",
                   false,
                   {R(0, 1, 0, 1), E(1, 1, 1), R(2, 1, 2, 1), E(3, 3, 1), R(4, 1, 4, 1)}},
        // Past the deadline a stretch this small is still searched in full.
        ScriptCase{"CommonButNotUniquePassedDeadline",
                   "pkqkr",
                   "sktku",
                   true,
                   {R(0, 1, 0, 1), E(1, 1, 1), R(2, 1, 2, 1), E(3, 3, 1), R(4, 1, 4, 1)}},
        // A large stretch without a single item unique on both sides stays one replacement.
        ScriptCase{"LargeStretchWithoutUniqueItemsPassedDeadline",
                   "aabaabaabaabaabaabaabaabaabaabaabaabaabaabaab",
                   "bbabbabbabbabbabbabbabbabbabbabbabbabbabbabba",
                   true,
                   {R(0, 45, 0, 45)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Random sequences over a few letters: many repeats, so anchoring, the search and the sliding
// of runs all meet repeated items.
std::string random_letters(std::mt19937& rng, size_t max_len, char last_letter) {
  std::uniform_int_distribution<size_t> len_dist(0, max_len);
  std::uniform_int_distribution<int> letter_dist('a', last_letter);
  std::string s(len_dist(rng), 'a');
  for (char& c : s) c = static_cast<char>(letter_dist(rng));
  return s;
}

// An edited copy: a few deletions, insertions and replacements of `base`.
std::string edited(std::mt19937& rng, const std::string& base, char last_letter) {
  std::string out;
  std::uniform_int_distribution<int> action(0, 9);
  std::uniform_int_distribution<int> letter_dist('a', last_letter);
  for (char c : base) {
    const int a = action(rng);
    if (a == 0) continue;
    if (a == 1)
      out.push_back(static_cast<char>(letter_dist(rng)));
    else
      out.push_back(c);
    if (a == 2) out.push_back(static_cast<char>(letter_dist(rng)));
  }
  return out;
}

TEST(SequenceDiffProperties, RandomPairsGiveFinishedScripts) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 4000; ++round) {
    const char last = static_cast<char>('a' + round % 7);
    const std::string old_letters = random_letters(rng, 24, last);
    const std::string new_letters =
        round % 2 == 0 ? edited(rng, old_letters, last) : random_letters(rng, 24, last);
    const auto old_items = items(old_letters);
    const auto new_items = items(new_letters);
    for (const Deadline deadline : {kPlenty, kPassed}) {
      const auto ops = diff_sequences(std::span<const std::string_view>(old_items),
                                      std::span<const std::string_view>(new_items), deadline);
      ASSERT_TRUE(is_finished_script(ops, std::span<const std::string_view>(old_items),
                                     std::span<const std::string_view>(new_items)))
          << old_letters << " -> " << new_letters
          << (deadline.at == kPassed.at ? " (deadline passed)" : "");
    }
  }
}

TEST(SequenceDiffProperties, LopsidedLengthsGiveFinishedScripts) {
  // Stretches much longer on one side than the other take the search to the edge of its grid.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string short_side = random_letters(rng, 3, 'c');
    const std::string long_side = random_letters(rng, 40, 'd');
    for (const bool flip : {false, true}) {
      const auto old_items = items(flip ? long_side : short_side);
      const auto new_items = items(flip ? short_side : long_side);
      const auto ops = diff_sequences(std::span<const std::string_view>(old_items),
                                      std::span<const std::string_view>(new_items), kPlenty);
      ASSERT_TRUE(is_finished_script(ops, std::span<const std::string_view>(old_items),
                                     std::span<const std::string_view>(new_items)))
          << short_side << " / " << long_side;
    }
  }
}

TEST(SequenceDiffProperties, JoiningEqualRunsChangesNothingInCompaction) {
  // The raw list joins equal runs that meet; compaction must come out the same as over the chain
  // of short runs the search and the anchors would otherwise give.
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    const char last = static_cast<char>('a' + round % 5);
    const std::string old_letters = random_letters(rng, 20, last);
    const std::string new_letters = edited(rng, old_letters, last);
    const auto old_items = items(old_letters);
    const auto new_items = items(new_letters);
    const std::span<const std::string_view> old_span(old_items);
    const std::span<const std::string_view> new_span(new_items);
    const std::vector<EditOp> joined = anchored_raw_ops(old_span, new_span, kPlenty);
    std::vector<EditOp> chained;
    for (const EditOp& op : joined) {
      if (op.kind != EditKind::Equal) {
        chained.push_back(op);
        continue;
      }
      for (size_t at = 0; at < op.old_len;) {
        const size_t len = std::min(op.old_len - at, size_t{1} + rng() % 3);
        chained.push_back(E(op.old_start + at, op.new_start + at, len));
        at += len;
      }
    }
    EXPECT_EQ(group_ops(compact_ops(chained, old_span, new_span)),
              group_ops(compact_ops(joined, old_span, new_span)))
        << old_letters << " -> " << new_letters;
  }
}

TEST(SequenceDiffProperties, IdenticalInputsGiveOneEqualRun) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const std::string letters = random_letters(rng, 30, 'e');
    if (letters.empty()) continue;
    EXPECT_EQ(diff(letters, letters, kPlenty), std::vector<EditOp>{E(0, 0, letters.size())});
  }
}

// Line texts for the id-mapping tests: several hundred lines, so both sides pass the threshold,
// with repeats so that ids are shared.
std::vector<std::string> random_lines(std::mt19937& rng, size_t count, int distinct) {
  std::uniform_int_distribution<int> pick(0, distinct - 1);
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(pick(rng)) + "\n");
  return lines;
}

TEST(LineDiff, IdMappingChangesNothing) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    const auto old_texts = random_lines(rng, 101 + round * 7, 20 + round * 5);
    auto new_texts = old_texts;
    std::uniform_int_distribution<size_t> at(0, new_texts.size() - 1);
    for (int edit = 0; edit < 15; ++edit) new_texts[at(rng)] = "edited " + std::to_string(edit);
    new_texts.erase(new_texts.begin() + static_cast<ptrdiff_t>(at(rng) % 50));
    const std::vector<std::string_view> old_lines(old_texts.begin(), old_texts.end());
    const std::vector<std::string_view> new_lines(new_texts.begin(), new_texts.end());
    const auto by_ids = compute_line_diff(old_lines, new_lines, kPlenty);
    EXPECT_EQ(by_ids, compute_line_diff_by_text(old_lines, new_lines, kPlenty));
    EXPECT_TRUE(is_finished_script(by_ids, std::span<const std::string_view>(old_lines),
                                   std::span<const std::string_view>(new_lines)));
  }
}

TEST(LineDiff, SidesWithoutACommonLineGiveTheSearchedScript) {
  // Two sides that share no line are answered without a search; the answer must be the one
  // the search gives.
  std::mt19937 rng(4);
  for (const auto& [old_count, new_count] :
       std::vector<std::pair<size_t, size_t>>{{150, 150}, {101, 3}, {2, 300}, {0, 120}, {120, 0}}) {
    auto old_texts = random_lines(rng, old_count, 30);
    auto new_texts = random_lines(rng, new_count, 30);
    for (std::string& line : new_texts) line = "other " + line;
    const std::vector<std::string_view> old_lines(old_texts.begin(), old_texts.end());
    const std::vector<std::string_view> new_lines(new_texts.begin(), new_texts.end());
    EXPECT_EQ(compute_line_diff(old_lines, new_lines, kPlenty),
              compute_line_diff_by_text(old_lines, new_lines, kPlenty))
        << old_count << " against " << new_count;
  }
}

// Lines like those of a source file: most are distinct, some repeat (blank lines, closing braces).
std::string source_like_line(std::mt19937& rng) {
  static const char* const kRepeated[] = {"\n", "}\n", "    }\n", "  return 0;\n", "#endif\n"};
  if (rng() % 5 == 0) return kRepeated[rng() % 5];
  return "x" + std::to_string(rng() % 1000000) + " = f(" + std::to_string(rng() % 100) + ");\n";
}

// A copy with about `rate` of its lines edited: changed, followed by a new line, or deleted, and
// now and then a block of lines moved elsewhere.
std::vector<std::string> edited_lines(std::mt19937& rng, const std::vector<std::string>& base,
                                      double rate) {
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<std::string> out;
  for (const std::string& line : base) {
    if (chance(rng) >= rate) {
      out.push_back(line);
      continue;
    }
    const double kind = chance(rng);
    if (kind < 0.5) {
      out.push_back(line.substr(0, line.size() - 1) + " // edited\n");
    } else if (kind < 0.75) {
      out.push_back(line);
      out.push_back(source_like_line(rng));
    } else if (kind < 0.95) {
      // deleted
    } else if (out.size() > 40) {
      // The last 20 lines move 20 lines up.
      std::rotate(out.end() - 40, out.end() - 20, out.end());
      out.push_back(line);
    }
  }
  return out;
}

size_t equal_items(const std::vector<EditOp>& ops) {
  size_t equal = 0;
  for (const EditOp& op : ops) {
    if (op.kind == EditKind::Equal) equal += op.old_len;
  }
  return equal;
}

TEST(LineDiff, PassedDeadlineStillMatchesMostEqualLines) {
  // Once the search gives up, the unsearched stretches are matched by unique lines and their
  // gaps; on scattered edits that must keep nearly every line the full search keeps, and the
  // script must stay a correct one.
  std::mt19937 rng(15);
  for (const double rate : {0.01, 0.05, 0.1, 0.3}) {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::string> old_texts;
      for (int i = 0; i < 4000; ++i) old_texts.push_back(source_like_line(rng));
      const std::vector<std::string> new_texts = edited_lines(rng, old_texts, rate);
      const std::vector<std::string_view> old_lines(old_texts.begin(), old_texts.end());
      const std::vector<std::string_view> new_lines(new_texts.begin(), new_texts.end());

      const auto searched = compute_line_diff(old_lines, new_lines, kPlenty);
      bool passed = false;
      const auto fallback = compute_line_diff(old_lines, new_lines, kPassed, &passed);
      EXPECT_TRUE(passed);
      ASSERT_TRUE(is_finished_script(fallback, std::span<const std::string_view>(old_lines),
                                     std::span<const std::string_view>(new_lines)))
          << "edit rate " << rate;
      EXPECT_GE(static_cast<double>(equal_items(fallback)), 0.9 * equal_items(searched))
          << "edit rate " << rate << ", " << equal_items(searched) << " lines equal with time";
    }
  }
}

TEST(LineDiff, SpentWorkAllowanceHandsOverToTheFallback) {
  // The allowance of search steps stops the search as the clock would, but at the same place on
  // every run: used up, the script is a correct one that keeps most equal lines; never reached,
  // it is exactly the script of an unbounded search.
  std::mt19937 rng(21);
  std::vector<std::string> old_texts;
  for (int i = 0; i < 4000; ++i) old_texts.push_back(source_like_line(rng));
  const std::vector<std::string> new_texts = edited_lines(rng, old_texts, 0.1);
  const std::vector<std::string_view> old_lines(old_texts.begin(), old_texts.end());
  const std::vector<std::string_view> new_lines(new_texts.begin(), new_texts.end());
  const auto searched = compute_line_diff(old_lines, new_lines, kPlenty);

  const auto with_allowance = [&](uint64_t steps, bool* passed) {
    SearchWork work{steps};
    *passed = false;
    return compute_line_diff(old_lines, new_lines, Deadline(kPlenty.at, nullptr, &work), passed);
  };
  bool passed = false;
  EXPECT_EQ(with_allowance(0, &passed), compute_line_diff(old_lines, new_lines, kPassed));
  EXPECT_TRUE(passed);

  // An allowance that runs out partway through the search.
  const auto cut_short = with_allowance(20000, &passed);
  EXPECT_TRUE(passed);
  ASSERT_TRUE(is_finished_script(cut_short, std::span<const std::string_view>(old_lines),
                                 std::span<const std::string_view>(new_lines)));
  EXPECT_GE(static_cast<double>(equal_items(cut_short)), 0.9 * equal_items(searched));
  bool again = false;
  EXPECT_EQ(with_allowance(20000, &again), cut_short);

  SearchWork ample{UINT64_MAX};
  passed = false;
  EXPECT_EQ(compute_line_diff(old_lines, new_lines, Deadline(kPlenty.at, nullptr, &ample), &passed),
            searched);
  EXPECT_FALSE(passed);
  EXPECT_LT(ample.left, UINT64_MAX);
}

TEST(LineDiff, IdsFollowFirstAppearanceAcrossBothSides) {
  const std::vector<std::string_view> old_lines{"x\n", "y\n", "x\n"};
  const std::vector<std::string_view> new_lines{"z\n", "y\n", "x"};
  std::vector<uint32_t> old_ids;
  std::vector<uint32_t> new_ids;
  map_line_ids(old_lines, new_lines, old_ids, new_ids);
  EXPECT_EQ(old_ids, (std::vector<uint32_t>{0, 1, 0}));
  EXPECT_EQ(new_ids, (std::vector<uint32_t>{2, 1, 3}));
}

// Under a whitespace choice the ids come from the lines as they are, hashed and compared in
// their form under it without a copy; they must be the ids of the forms copied out. The lines
// mix the same few words with every kind of white space in runs of every length, before, inside
// and after stretches longer than the eight bytes read at once, so that equal forms meet with
// their white space in different places.
TEST(LineDiff, IdsUnderAWhitespaceChoiceAreThoseOfTheComparedForms) {
  const std::vector<std::string> words = {"a",        "bc", "defghijklmn", "0123456789abcdefg",
                                          "\xC3\xA9", ";"};
  const std::vector<std::string> spaces = {"",   " ",        "\t",     "\v",         "\f",
                                           "\r", "        ", " \t \t", "           "};
  std::mt19937 rng(5);
  const auto line = [&] {
    std::string text = spaces[rng() % spaces.size()];
    for (size_t n = rng() % 5; n > 0; --n) {
      text += words[rng() % words.size()];
      text += spaces[rng() % spaces.size()];
    }
    return text + (rng() % 3 == 0 ? "\r\n" : rng() % 2 == 0 ? "\n" : "");
  };
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> old_texts;
    std::vector<std::string> new_texts;
    for (int i = 0; i < 150; ++i) {
      old_texts.push_back(line());
      new_texts.push_back(line());
    }
    const std::vector<std::string_view> old_lines(old_texts.begin(), old_texts.end());
    const std::vector<std::string_view> new_lines(new_texts.begin(), new_texts.end());
    for (const Whitespace choice : {Whitespace::AtLineEnd, Whitespace::All}) {
      std::unique_ptr<char[]> old_store;
      std::unique_ptr<char[]> new_store;
      std::vector<std::string_view> old_forms;
      std::vector<std::string_view> new_forms;
      comparable_lines(old_lines, choice, old_store, old_forms);
      comparable_lines(new_lines, choice, new_store, new_forms);
      std::vector<uint32_t> old_ids;
      std::vector<uint32_t> new_ids;
      map_line_ids(old_lines, new_lines, old_ids, new_ids, choice);
      std::vector<uint32_t> old_form_ids;
      std::vector<uint32_t> new_form_ids;
      map_line_ids(old_forms, new_forms, old_form_ids, new_form_ids);
      const auto name = WHITESPACE_NAMES[static_cast<size_t>(choice)];
      ASSERT_EQ(old_ids, old_form_ids) << name;
      ASSERT_EQ(new_ids, new_form_ids) << name;
      EXPECT_EQ(compute_line_diff(old_lines, new_lines, kPlenty, nullptr, choice),
                compute_line_diff_by_text(old_lines, new_lines, kPlenty, nullptr, choice))
          << name;
    }
  }
}

}  // namespace
}  // namespace twinpane::diff
