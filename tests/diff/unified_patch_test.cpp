#include "diff/unified_patch.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "random_texts.h"
#include "run_process.h"

namespace twinpane::diff {
namespace {

using testing::random_text;

// Ten numbered lines, "1\n" to "10\n", with the lines named in `changed` replaced by "x\n".
std::string numbered(std::vector<int> changed = {}) {
  std::string text;
  for (int i = 1; i <= 10; ++i) {
    text += std::find(changed.begin(), changed.end(), i) != changed.end()
                ? "x\n"
                : std::to_string(i) + "\n";
  }
  return text;
}

struct ShapeCase {
  const char* name;
  std::string source;
  std::string other;
  std::string hunks;  // the patch after its two header lines
};

class PatchShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PatchShapes, GiveTheExpectedHunks) {
  const ShapeCase& c = GetParam();
  const std::string patch = unified_patch(c.source, c.other, "f", "f");
  EXPECT_EQ(patch, "--- a/f\n+++ b/f\n" + c.hunks);
}

INSTANTIATE_TEST_SUITE_P(
    UnifiedPatch, PatchShapes,
    ::testing::Values(
        ShapeCase{"ContextIsThreeLinesCutAtTheEnds", numbered({2}), numbered(),
                  "@@ -1,5 +1,5 @@\n 1\n-x\n+2\n 3\n 4\n 5\n"},
        // Six unchanged lines between two changes: the contexts meet, one hunk.
        ShapeCase{"ChangesSixLinesApartShareAHunk", numbered({2, 9}), numbered(),
                  "@@ -1,10 +1,10 @@\n 1\n-x\n+2\n 3\n 4\n 5\n 6\n 7\n 8\n-x\n+9\n 10\n"},
        // Seven: the contexts would leave a line between them, two hunks.
        ShapeCase{"ChangesSevenLinesApartGetTwoHunks", numbered({1, 9}), numbered(),
                  "@@ -1,4 +1,4 @@\n-x\n+1\n 2\n 3\n 4\n"
                  "@@ -6,5 +6,5 @@\n 6\n 7\n 8\n-x\n+9\n 10\n"},
        ShapeCase{"ACountOfOneIsLeftOut", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
        // An empty range names the line before it: 0 at the start.
        ShapeCase{"AnEmptySourceStartsAtZero", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        ShapeCase{"AnEmptyOtherStartsAtZero", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
        ShapeCase{"LinesAddedAtTheEnd", "1\n2\n3\n4\n", "1\n2\n3\n4\n5\n",
                  "@@ -2,3 +2,4 @@\n 2\n 3\n 4\n+5\n"},
        ShapeCase{"MissingFinalNewlineOnBothSides", "a\nb", "a\nc",
                  "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
                  "\\ No newline at end of file\n"},
        ShapeCase{"OnlyTheFinalNewlineAdded", "a\nb", "a\nb\n",
                  "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        ShapeCase{"AnUnchangedLastLineWithoutNewline", "a\nb\nc", "x\nb\nc",
                  "@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n\\ No newline at end of file\n"},
        // Line ends are bytes of their lines: CRLF stays, and so does a line end changed alone.
        ShapeCase{"CrLfLinesKeepTheirEnds", "a\r\nb\r\n", "a\r\nc\r\n",
                  "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
        ShapeCase{"ALineEndChangedAlone", "a\nb\n", "a\r\nb\n", "@@ -1,2 +1,2 @@\n-a\n+a\r\n b\n"},
        // A lone carriage return ends no line for the tools that apply a patch.
        ShapeCase{"ALoneCarriageReturnStaysInsideItsLine", "a\rb\nc\n", "a\rB\nc\n",
                  "@@ -1,2 +1,2 @@\n-a\rb\n+a\rB\n c\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnifiedPatch, EqualTextsGiveNoPatch) {
  EXPECT_EQ(unified_patch("", "", "f", "f"), "");
  EXPECT_EQ(unified_patch("a\r\nb", "a\r\nb", "f", "f"), "");
}

TEST(UnifiedPatch, HeadersNameBothSidesSoTheToolsReadThemWhole) {
  struct NameCase {
    std::string source_name;
    std::string other_name;
    std::string headers;
  };
  const std::vector<NameCase> cases = {
      {"old.txt", std::string(UNTITLED_NAME), "--- a/old.txt\n+++ b/untitled\n"},
      {"my notes.txt", "b", "--- a/my notes.txt\t\n+++ b/b\n"},
      {"say \"hi\"\\.txt", "tab\there", "--- \"a/say \\\"hi\\\"\\\\.txt\"\n+++ \"b/tab\\there\"\n"},
      {"bell\a\x01", "été.txt", "--- \"a/bell\\a\\001\"\n+++ b/été.txt\n"},
  };
  for (const NameCase& c : cases) {
    const std::string patch = unified_patch("a\n", "b\n", c.source_name, c.other_name);
    EXPECT_EQ(patch.substr(0, c.headers.size()), c.headers) << c.source_name;
  }
}

TEST(UnifiedPatch, WhitespaceChoiceDoesNotHideAChange) {
  DiffBudgets all;
  all.whitespace = Whitespace::All;
  EXPECT_EQ(unified_patch("a b\n", "a  b\r\n", "f", "f", all),
            "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a b\n+a  b\r\n");
}

// Applying patches with the real tools. Each batch of pairs becomes files p0.txt, p1.txt, ...
// holding the source texts and one patch holding every pair's, applied once by each tool.
struct Pair {
  std::string source;
  std::string other;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    static int made = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("twinpane-patch-" + std::to_string(getpid()) + "-" + std::to_string(made++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every pair's file after applying the batch's patch with each tool equals its other text.
void expect_tools_apply(const std::vector<Pair>& pairs, const DiffBudgets& budgets = {}) {
  const ScratchFolder scratch;
  std::string patch;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string name = "p" + std::to_string(i) + ".txt";
    patch += unified_patch(pairs[i].source, pairs[i].other, name, name, budgets);
  }
  ASSERT_FALSE(patch.empty());
  const std::filesystem::path patch_path = scratch.path() / "all.patch";
  write_file(patch_path, patch);
  // git would otherwise look for a repository above the scratch folder and apply there.
  const std::string no_repository = "GIT_CEILING_DIRECTORIES=" + scratch.path().string();
  const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
      {"patch", {"patch", "-p1", "-f", "-s", "--no-backup-if-mismatch", "-i", patch_path}},
      {"git", {"env", no_repository, "git", "apply", patch_path}},
  };
  for (const auto& [tool, argv] : tools) {
    const std::filesystem::path folder = scratch.path() / tool;
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < pairs.size(); ++i) {
      write_file(folder / ("p" + std::to_string(i) + ".txt"), pairs[i].source);
    }
    const auto run =
        twinpane::testing::run_process(argv, {.unset_env = {}, .directory = folder.string()});
    ASSERT_EQ(run.status, 0) << tool << " failed: " << run.out << run.err;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const std::filesystem::path file = folder / ("p" + std::to_string(i) + ".txt");
      ASSERT_TRUE(std::filesystem::exists(file)) << tool << " removed " << file;
      ASSERT_EQ(read_file(file), pairs[i].other)
          << tool << " on " << ::testing::PrintToString(pairs[i].source) << " to "
          << ::testing::PrintToString(pairs[i].other) << "\npatch:\n"
          << unified_patch(pairs[i].source, pairs[i].other, "f", "f", budgets);
    }
  }
}

TEST(UnifiedPatchApplied, LineEndsAndEmptyFilesComeOutByteForByte) {
  expect_tools_apply({
      {"a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\nd\r\n"},
      {"a\nb\r\nc\rd\n", "a\r\nb\nc\rD\n"},
      {"a\nb\r\n", "a\nb"},
      {"a\nb", "a\nb\r\n"},
      {"a\nb", "a\nc"},
      {"a", "a\n"},
      {"a\n", "a"},
      {"", "a\r\nb"},
      {"a\nb\n", ""},
      {"", "\n"},
      {"\r", "\r\n"},
      {"x\r", "x\ry\r"},
      {"\n\n\n", "\n\r\n\n"},
  });
}

// Sparse edits of a long text of few distinct lines: many hunks, some merged, some apart, at
// both ends, with line ends changed and final newlines dropped.
Pair edited_pair(std::mt19937& rng, int max_lines) {
  static const std::vector<std::string> lines{"alpha", "beta", "", "}", "  return x;", "\t# ok"};
  static const std::vector<std::string> ends{"\n", "\n", "\n", "\r\n", "\r"};
  const auto random_line = [&] { return lines[rng() % lines.size()] + ends[rng() % ends.size()]; };
  Pair pair;
  const int count = static_cast<int>(rng() % max_lines);
  for (int i = 0; i < count; ++i) {
    const std::string line = random_line();
    pair.source += line;
    switch (rng() % 24) {
      case 0:  // deleted
        break;
      case 1:  // replaced
        pair.other += random_line();
        break;
      case 2:  // a line inserted before it
        pair.other += random_line() + line;
        break;
      default:
        pair.other += line;
    }
  }
  if (!pair.source.empty() && rng() % 4 == 0) pair.source.pop_back();
  if (!pair.other.empty() && rng() % 4 == 0) pair.other.pop_back();
  return pair;
}

// Edited pairs of up to `max_lines` lines, every other one two random texts of a few lines.
std::vector<Pair> random_pairs(uint32_t seed, size_t count, int max_lines) {
  std::mt19937 rng(seed);
  std::vector<Pair> pairs;
  while (pairs.size() < count) {
    Pair pair = pairs.size() % 2 == 0 ? edited_pair(rng, max_lines)
                                      : Pair{random_text(rng, 8), random_text(rng, 8)};
    if (pair.source != pair.other) pairs.push_back(std::move(pair));
  }
  return pairs;
}

TEST(UnifiedPatchApplied, RandomPairsComeOutByteForByte) {
  expect_tools_apply(random_pairs(11, 400, 60));
}

// A line search out of time and work leaves the rest to the coarse fallback: the patch grows,
// and must still be exact.
TEST(UnifiedPatchApplied, ACoarseLineDiffStillGivesAnExactPatch) {
  DiffBudgets spent;
  spent.line_budget = -std::chrono::seconds(1);
  spent.line_work_fixed = 0;
  spent.line_work_per_line = 0;
  // Long texts of few distinct lines: past the small stretches the fallback still searches in
  // full, and with few lines unique enough to pair.
  const std::vector<Pair> pairs = random_pairs(12, 60, 400);
  size_t coarser = 0;
  for (const Pair& pair : pairs) {
    const std::string full = unified_patch(pair.source, pair.other, "f", "f");
    const std::string coarse = unified_patch(pair.source, pair.other, "f", "f", spent);
    if (coarse.size() > full.size()) ++coarser;
  }
  // The spent budgets really reach the fallback on these pairs.
  EXPECT_GT(coarser, 0u);
  expect_tools_apply(pairs, spent);
}

}  // namespace
}  // namespace twinpane::diff
