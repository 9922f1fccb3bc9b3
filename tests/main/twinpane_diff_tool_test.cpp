// twinpane-diff, the real executable: what each way of calling it prints and the status it ends
// with (0 equal or answered, 1 different under --unified or --folders, 2 trouble).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace {

const std::string TOOL = TWINPANE_DIFF_EXECUTABLE;
const std::string FIXTURES = TWINPANE_MAIN_FIXTURES;

struct Row {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;           // exactly, unless `out_starts` is set
  std::string err_contains;  // "" when nothing may be written there
  bool out_starts = false;
};

TEST(TwinpaneDiffTool, PrintsAndEndsAsTheUsualToolsDo) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("twinpane-diff-tool-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "sub");
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
  };
  // The space in the name is why the expected patch header ends in a tab, and the missing last
  // line feed is why the patch closes with the no-newline marker.
  const std::string crlf_old = write("sub/old notes.txt", "a\r\nb\r\nc");
  const std::string crlf_new = write("new.txt", "a\r\nB\r\nc");
  // The same bytes as crlf_old under another name, so the pair must count as equal although the
  // names differ.
  const std::string same = write("same.txt", "a\r\nb\r\nc");
  const std::string empty = write("empty.txt", "");
  const std::string latin1 = FIXTURES + "/latin1.txt";
  // Never written, so opening it must fail; the expected message quotes this path.
  const std::string missing = (folder / "missing.txt").string();
  // Two small trees for --folders.
  const std::string left = (folder / "left").string();
  const std::string right = (folder / "right").string();
  // Each pair covers one case: a.txt differs only by a trailing space, so it counts 1 and 1
  // normally but 0 and 0 under --whitespace=eol, where it is still listed. same.txt must not
  // appear at all, and the tab in a name forces a quoted path. The binary texts need an explicit
  // length, since a plain literal would end at its first zero byte.
  for (const auto& [name, text] :
       std::vector<std::pair<std::string, std::string>>{{"left/a.txt", "x\n"},
                                                        {"right/a.txt", "x \n"},
                                                        {"left/same.txt", "s\n"},
                                                        {"right/same.txt", "s\n"},
                                                        {"left/tab\tname.txt", "t\n"},
                                                        {"right/tab\tname.txt", "u\n"},
                                                        {"left/bin", std::string("\0", 1)},
                                                        {"right/bin", std::string("\0\1", 2)},
                                                        {"right/new dir/n.txt", "n\nm\n"}}) {
    // write opens the file but makes no folders, so the parent has to exist first.
    std::filesystem::create_directories((folder / name).parent_path());
    write(name, text);
  }

  const std::vector<Row> rows = {
      {"different files: the patch under the files' base names, status 1",
       {"--unified", crlf_old, crlf_new},
       1,
       "--- a/old notes.txt\t\n+++ b/new.txt\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\n"
       "\\ No newline at end of file\n",
       ""},
      {"an empty file against one with lines",
       {"--unified", empty, crlf_new},
       1,
       "--- a/empty.txt\n+++ b/new.txt\n@@ -0,0 +1,3 @@\n+a\r\n+B\r\n+c\n"
       "\\ No newline at end of file\n",
       ""},
      {"equal files: nothing, status 0", {"--unified", crlf_old, same}, 0, "", ""},
      {"a missing file", {"--unified", crlf_old, missing}, 2, "", "cannot read '" + missing},
      {"a file that is not UTF-8",
       {"--unified", latin1, crlf_new},
       2,
       "",
       "stream did not contain valid UTF-8"},
      {"one file only", {"--unified", crlf_old}, 2, "", "usage: twinpane-diff"},
      {"--unified with a whitespace choice",
       {"--unified", "--whitespace=all", crlf_old, crlf_new},
       2,
       "",
       "--unified compares every byte"},
      {"the diff_line answer",
       {crlf_old, crlf_new},
       0,
       "{\"source_segments\":[{\"line_number\":1,",
       "",
       true},
      {"the diff_line answer of a missing file", {missing, crlf_new}, 2, "", "cannot read"},
      {"two folders: a line per differing path, sorted, git's way",
       {"--folders", left, right},
       1,
       "1\t1\ta.txt\n-\t-\tbin\n2\t0\tnew dir/n.txt\n1\t1\t\"tab\\tname.txt\"\n",
       ""},
      {"two folders under a whitespace choice: equal lines count nowhere",
       {"--folders", "--whitespace=eol", left, right},
       1,
       "0\t0\ta.txt\n-\t-\tbin\n2\t0\tnew dir/n.txt\n1\t1\t\"tab\\tname.txt\"\n",
       ""},
      {"a folder against itself: nothing, status 0", {"--folders", left, left}, 0, "", ""},
      {"--folders with a file", {"--folders", left, same}, 2, "", "is not a folder"},
      {"--folders with --unified", {"--folders", "--unified", left, right}, 2, "", "--folders"},
      {"an unknown whitespace choice",
       {"--whitespace=some", crlf_old, crlf_new},
       2,
       "",
       "unknown whitespace choice 'some'"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{TOOL};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto run = twinpane::testing::run_process(argv);
    EXPECT_EQ(run.status, row.status) << row.name;
    // Only the start of the JSON answer is pinned here, while the other rows must match to the
    // last byte.
    if (row.out_starts) {
      EXPECT_TRUE(run.out.starts_with(row.out)) << row.name << ": " << run.out;
    } else {
      EXPECT_EQ(run.out, row.out) << row.name;
    }
    // An empty text is found in any string, so expecting silence needs a comparison of its own.
    if (row.err_contains.empty()) {
      EXPECT_EQ(run.err, "") << row.name;
    } else {
      EXPECT_NE(run.err.find(row.err_contains), std::string::npos) << row.name << ": " << run.err;
    }
  }
  std::filesystem::remove_all(folder);
}

// Generated trees of UTF-8 files compared by --folders and by git diff --no-index --numstat: the
// same paths, with the same counts. Every line of a tree is unique, so the changed lines are
// the same for any minimal diff, and git's patience diff has to agree with the engine.
class GeneratedTrees {
 public:
  // Writes both trees, "old" and "new", under `root` while constructing. The fixed seed gives the
  // same trees on every run with the same standard library, so a failure can be repeated.
  explicit GeneratedTrees(const std::filesystem::path& root) : root_(root), random_(20261218) {
    const std::vector<std::string> folders = {"",     "src",      "src/deep/er",
                                              "docs", "ünï côdé", "with space"};
    for (int i = 0; i < 120; ++i) {
      const std::string folder = folders[i % folders.size()];
      const std::string path = (folder.empty() ? "" : folder + "/") + "file " + std::to_string(i) +
                               (i % 3 == 0 ? ".c" : ".txt");
      std::vector<std::string> lines = fresh_lines(pick(0, 40));
      // There are six folders, so i % 6 picks both folder and kind: added files lie at the top,
      // and modified ones in the last three folders. For example, i = 10 is "ünï côdé/file
      // 10.txt", modified, and as 10 % 5 is 0 its new side lacks the last line feed.
      switch (i % 6) {
        case 0:  // added
          // Within one kind i grows by 6, so every other file lacks its last line feed: 0 and 12
          // do, 6 does not.
          write("new/" + path, lines, i % 4 != 0);
          break;
        case 1:  // removed
          write("old/" + path, lines, i % 4 != 1);
          break;
        case 2:  // identical
          write("old/" + path, lines, true);
          write("new/" + path, lines, true);
          break;
        default:  // modified: lines replaced, inserted and deleted here and there
          write("old/" + path, lines, true);
          // Changes `lines` in place, so the old side must be written before this.
          edit(lines);
          write("new/" + path, lines, i % 5 != 0);
      }
    }
    // A file replaced by a folder of the same name.
    write("old/docs/guide", {"guide"}, true);
    write("new/docs/guide/index.md", fresh_lines(3), true);
    // With no lines nothing is written, not even the line feed asked for, so this adds a file of
    // zero bytes.
    write("new/empty.txt", {}, true);
  }

 private:
  // Both ends are included, and `low` must not exceed `high`.
  size_t pick(size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, high)(random_);
  }
  // next_ runs on through the whole construction and is never reset, which is what keeps a line
  // from turning up twice in one tree.
  std::vector<std::string> fresh_lines(size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(next_++) + " é");
    return lines;
  }
  // Makes one to three random edits, each seeing the result of the one before. It may leave the
  // lines unchanged, as when it deletes at the very end.
  void edit(std::vector<std::string>& lines) {
    for (size_t edits = pick(1, 3); edits > 0; --edits) {
      // May equal the size, which lets an insertion append. A replacement has no line there and
      // falls through to the deletion, which then removes nothing.
      const size_t at = pick(0, lines.size());
      const size_t kind = pick(0, 2);
      if (kind == 0 && at < lines.size()) {
        lines[at] = fresh_lines(1)[0];
      } else if (kind == 1) {
        const std::vector<std::string> added = fresh_lines(pick(1, 4));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
      } else {
        // Cut off at the end: with 10 lines, at = 8 and a pick of 4, end is 10 and two lines go.
        const size_t end = std::min(lines.size(), at + pick(1, 4));
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
  }
  // `last_feed` matters for the last line alone: "a" and "b" without it become "a\nb".
  void write(const std::string& path, const std::vector<std::string>& lines, bool last_feed) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream out(root_ / path, std::ios::binary);
    for (size_t i = 0; i < lines.size(); ++i) {
      out << lines[i];
      if (i + 1 < lines.size() || last_feed) out << '\n';
    }
  }

  std::filesystem::path root_;
  std::mt19937_64 random_;
  size_t next_ = 0;
};

// "added<TAB>removed" by path, from numstat lines. git names a path "{old => new}/a/b",
// "old/a/b => /dev/null" or "/dev/null => new/a/b"; its trees' names are cut off.
std::map<std::string, std::string> numstat(const std::string& out, bool from_git) {
  std::map<std::string, std::string> counts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // In "1\t2\tdocs/x" the second tab is at 3, so the path starts at 4 and the stored counts are
    // "1\t2".
    const size_t second_tab = line.find('\t', line.find('\t') + 1);
    std::string path = line.substr(second_tab + 1);
    if (from_git) {
      if (const size_t brace = path.find('{'); brace != std::string::npos) {
        const size_t arrow = path.find(" => ", brace);
        const size_t close = path.find('}', arrow);
        // For "{old => new}/a/b" the arrow is at 4 and the closing brace at 11, so the three
        // characters from 8 are "new" and the path becomes "new/a/b".
        path = path.substr(0, brace) + path.substr(arrow + 4, close - arrow - 4) +
               path.substr(close + 1);
      } else if (path.ends_with(" => /dev/null")) {
        // " => /dev/null" is 13 characters long, and so is "/dev/null => " in the next branch.
        path = path.substr(0, path.size() - 13);
      } else if (path.starts_with("/dev/null => ")) {
        path = path.substr(13);
      }
      // Drops the leading "old/" or "new/", leaving the path relative to its tree, as the tool
      // prints it.
      path = path.substr(path.find('/') + 1);
    }
    counts[path] = line.substr(0, second_tab);
  }
  return counts;
}

TEST(TwinpaneDiffTool, FoldersCountAsGitDoesOnGeneratedTrees) {
  // Without git on PATH the exec fails and run_process gives 127, so the comparison is skipped
  // instead of failing.
  if (twinpane::testing::run_process({"git", "--version"}).status != 0) {
    GTEST_SKIP() << "git is not installed";
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("twinpane-diff-git-" + std::to_string(getpid()));
  // Needed only for the files its constructor writes; both programs then run inside `folder`, so
  // the relative names "old" and "new" reach git's output, where numstat expects them.
  GeneratedTrees trees(folder);
  const auto ours = twinpane::testing::run_process({TOOL, "--folders", "old", "new"},
                                                   {.unset_env = {}, .directory = folder.string()});
  // quotePath=false keeps git from escaping the non-ASCII folder name, which numstat would not
  // undo, and --no-renames keeps a removed and an added file from being paired into one entry.
  const auto git =
      twinpane::testing::run_process({"git", "-c", "core.quotePath=false", "diff", "--no-index",
                                      "--numstat", "--patience", "--no-renames", "old", "new"},
                                     {.unset_env = {}, .directory = folder.string()});
  EXPECT_EQ(ours.status, 1) << ours.err;
  EXPECT_EQ(git.status, 1) << git.err;
  const std::map<std::string, std::string> expected = numstat(git.out, true);
  // Guards the comparison below: two empty or nearly empty maps would agree without proving
  // anything. Of the 120 numbered files, 20 are identical, so at most 100 of them can be listed,
  // and somewhat fewer when edits change nothing.
  EXPECT_GT(expected.size(), 80u);
  EXPECT_EQ(numstat(ours.out, false), expected);
  std::filesystem::remove_all(folder);
}

}  // namespace
