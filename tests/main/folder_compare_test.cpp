// Comparing two folder trees: what each path becomes, by the walk's rules (links, ".git", files
// facing folders, special files) and the comparison's (bytes, binary, line counts, languages).
#include "main/folder_compare.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace twinpane {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the test's temporary folder, removed (made writable first) at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "twinpane-folders-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw fs::filesystem_error("mkdtemp", {});
    root_ = pattern;
  }
  ~TempFolder() {
    for (const fs::path& locked : locked_) fs::permissions(locked, fs::perms::owner_all);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  fs::path path(const std::string& relative) const { return root_ / relative; }

  void file(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(path(relative).parent_path());
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  void folder(const std::string& relative) const { fs::create_directories(path(relative)); }
  void link(const std::string& relative, const std::string& target) const {
    fs::create_directories(path(relative).parent_path());
    fs::create_symlink(target, path(relative));
  }
  // Takes every permission away; false when that does not stop this process reading it (root).
  bool lock(const std::string& relative) {
    fs::permissions(path(relative), fs::perms::none);
    locked_.push_back(path(relative));
    const int fd = ::open(path(relative).c_str(), O_RDONLY);
    if (fd < 0) return true;
    ::close(fd);
    return false;
  }

 private:
  fs::path root_;
  std::vector<fs::path> locked_;
};

std::vector<FolderRow> compare(const fs::path& source, const fs::path& other,
                               FolderCompareOptions options = {}) {
  const std::atomic<bool> never{false};
  std::vector<FolderRow> rows;
  const size_t count = compare_folders(
      source, other, options, never, [&rows](FolderRow&& row) { rows.push_back(std::move(row)); });
  EXPECT_EQ(count, rows.size());
  std::sort(rows.begin(), rows.end(),
            [](const FolderRow& a, const FolderRow& b) { return a.path < b.path; });
  return rows;
}

// A row as "status added/removed" ("-" for an absent count), with " binary", " [language]" and
// " !error" when it has them: one short line to read in a table.
std::string shape(const FolderRow& row) {
  const auto count = [](const std::optional<size_t>& n) {
    return n ? std::to_string(*n) : std::string("-");
  };
  std::string text =
      std::string(status_name(row.status)) + " " + count(row.added) + "/" + count(row.removed);
  if (row.binary) text += " binary";
  if (row.language) text += " [" + *row.language + "]";
  if (row.error) text += " !" + *row.error;
  return text;
}

std::map<std::string, std::string> shapes(const std::vector<FolderRow>& rows) {
  std::map<std::string, std::string> out;
  for (const FolderRow& row : rows) out[row.path] = shape(row);
  return out;
}

// Both trees of the table below, `old` the source and `new` the other.
struct Trees {
  TempFolder temp;
  fs::path source = temp.path("old");
  fs::path other = temp.path("new");
  std::map<std::string, std::string> expected;

  Trees() {
    auto both = [&](const std::string& path, const std::string& old_bytes,
                    const std::string& new_bytes) {
      temp.file("old/" + path, old_bytes);
      temp.file("new/" + path, new_bytes);
    };
    both("same.txt", "a\nb\n", "a\nb\n");
    expected["same.txt"] = "identical 0/0 [Text]";
    both("changed.py", "a = 1\nb = 2\nc = 3\n", "a = 1\nb = 20\nc = 3\nd = 4\n");
    expected["changed.py"] = "modified 2/1 [Python]";
    temp.file("old/gone.txt", "x\ny\nz");  // the last line without its line feed
    expected["gone.txt"] = "only_source 0/3 [Text]";
    temp.file("new/new folder/ünïcode name.md", "# title\n\ntext\r\n");
    expected["new folder/ünïcode name.md"] = "only_other 3/0 [Markdown]";
    both("blob.bin", std::string("a\0b", 3), std::string("a\0c", 3));
    expected["blob.bin"] = "modified -/- binary";
    both("latin1.txt", "caf\xe9\n", "caf\xe9\n");  // not UTF-8, so binary even when identical
    expected["latin1.txt"] = "identical -/- binary";
    temp.file("new/only.dat", "\xff\xfe");
    expected["only.dat"] = "only_other -/- binary";
    both("sub/deep/file.c", "int x;\n", "int x;\n");
    expected["sub/deep/file.c"] = "identical 0/0 [C]";
    // Empty folders have no rows.
    temp.folder("old/empty");
    temp.folder("new/empty");
    temp.folder("old/only-empty/inner");
    // A file whose name is a folder on the other side: each is on its own side only.
    temp.file("old/was-file", "f\n");
    temp.file("new/was-file/inner.txt", "i\n");
    expected["was-file"] = "only_source 0/1";
    expected["was-file/inner.txt"] = "only_other 1/0 [Text]";
    // A link to a file is read through, even to outside the tree.
    temp.file("outside/target.txt", "t\nu\n");
    temp.file("old/link-to-file.txt", "t\n");
    temp.link("new/link-to-file.txt", "../outside/target.txt");
    expected["link-to-file.txt"] = "modified 1/0 [Text]";
    // A link to a folder is its target's text, never entered (else "/" would list the machine).
    temp.link("old/link-to-folder", "sub");
    temp.link("new/link-to-folder", "/");
    expected["link-to-folder"] = "modified 1/1";
    temp.link("new/dangling", "nowhere");
    expected["dangling"] = "only_other 1/0";
    // Git's own folder is no part of the comparison.
    both(".git/config", "[core]\n", "[core]\nbare = false\n");
    temp.file("new/sub/.git/HEAD", "ref: refs/heads/main\n");
    // Too large to compare: refused unread, as start-up refuses it (a sparse file costs nothing).
    temp.file("new/huge.log", "");
    fs::resize_file(temp.path("new/huge.log"), (std::uintmax_t{1} << 30) + 1);
    expected["huge.log"] = "only_other -/- !file is larger than the limit of 1 GiB";
    // A pipe is never opened: reading it would wait for a writer that never comes.
    ::mkfifo(temp.path("new/pipe").c_str(), 0600);
    expected["pipe"] = "only_other -/- !" + std::string(NOT_A_REGULAR_FILE);
  }
};

TEST(FolderCompare, EachPathGetsTheRowItsSidesMake) {
  Trees trees;
  // One thread and several give the same rows.
  for (unsigned threads : {1u, 3u}) {
    FolderCompareOptions options;
    options.threads = threads;
    EXPECT_EQ(shapes(compare(trees.source, trees.other, options)), trees.expected)
        << threads << " threads";
  }
}

TEST(FolderCompare, WithoutLanguagesTheRowsAreTheSameButUnnamed) {
  Trees trees;
  FolderCompareOptions options;
  options.languages = false;
  for (const FolderRow& row : compare(trees.source, trees.other, options)) {
    EXPECT_FALSE(row.language) << row.path;
  }
}

// The whitespace choice decides the counts; bytes alone decide "identical".
TEST(FolderCompare, CountsFollowTheWhitespaceChoice) {
  TempFolder temp;
  temp.file("old/spaces.txt", "a  b\nkeep\n");
  temp.file("new/spaces.txt", "a b\nkeep\n");
  temp.file("old/line-ends.txt", "x\r\ny \n");
  temp.file("new/line-ends.txt", "x\ny\n");
  struct Case {
    diff::Whitespace whitespace;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases{
      {diff::Whitespace::Exact,
       {{"spaces.txt", "modified 1/1"}, {"line-ends.txt", "modified 2/2"}}},
      {diff::Whitespace::AtLineEnd,
       {{"spaces.txt", "modified 1/1"}, {"line-ends.txt", "modified 0/0"}}},
      {diff::Whitespace::All, {{"spaces.txt", "modified 0/0"}, {"line-ends.txt", "modified 0/0"}}},
  };
  for (const Case& c : cases) {
    FolderCompareOptions options;
    options.whitespace = c.whitespace;
    options.languages = false;
    EXPECT_EQ(shapes(compare(temp.path("old"), temp.path("new"), options)), c.expected)
        << diff::WHITESPACE_NAMES[static_cast<size_t>(c.whitespace)];
  }
}

// A file or a folder this process may not read is a row with the reason; its neighbours are
// compared as ever. As root nothing is unreadable, and the case cannot fail, so it is skipped.
TEST(FolderCompare, WhatCannotBeReadIsARowWithItsError) {
  TempFolder temp;
  temp.file("old/secret.txt", "a\n");
  temp.file("new/secret.txt", "b\n");
  temp.file("old/locked/inside.txt", "c\n");
  temp.file("old/fine.txt", "d\n");
  if (!temp.lock("new/secret.txt") || !temp.lock("old/locked")) {
    GTEST_SKIP() << "permissions do not stop this process reading (running as root)";
  }
  FolderCompareOptions options;
  options.languages = false;
  const std::map<std::string, std::string> expected{
      {"secret.txt", "modified -/- !Permission denied (os error 13)"},
      {"locked", "only_source -/- !Permission denied (os error 13)"},
      {"fine.txt", "only_source 0/1"},
  };
  EXPECT_EQ(shapes(compare(temp.path("old"), temp.path("new"), options)), expected);
}

TEST(FolderCompare, AFolderThatCannotBeOpenedIsOneRow) {
  TempFolder temp;
  temp.folder("old");
  EXPECT_EQ(shapes(compare(temp.path("old"), temp.path("missing"))),
            (std::map<std::string, std::string>{
                {".", "modified -/- !No such file or directory (os error 2)"}}));
}

// Once the flag is set no more rows come: the comparing threads each finish at most the file in
// hand.
TEST(FolderCompare, StopsSoonAfterTheCancelFlag) {
  TempFolder temp;
  for (int i = 0; i < 300; ++i) {
    temp.file("old/f" + std::to_string(i), "a\n");
    temp.file("new/f" + std::to_string(i), "b\n");
  }
  FolderCompareOptions options;
  options.threads = 2;
  std::atomic<bool> cancel{false};
  const size_t rows = compare_folders(temp.path("old"), temp.path("new"), options, cancel,
                                      [&cancel](FolderRow&&) { cancel = true; });
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows, 2u);
}

// load_pair's way to a row's file: by the walk's rules, and never out of the folder.
TEST(FindInFolder, FindsWhatTheWalkListedAndRefusesPathsThatLeave) {
  TempFolder temp;
  temp.file("root/a/b.txt", "b\n");
  temp.file("outside/secret.txt", "s\n");
  temp.link("root/up", "../outside");
  temp.link("root/file-link", "../outside/secret.txt");
  temp.link("root/dangling", "nowhere");
  temp.file("root/.git/config", "[core]\n");
  const std::string root = temp.path("root");

  using Kind = FolderEntry::Kind;
  struct Case {
    std::string relative;
    Kind kind;
  };
  const std::vector<Case> found{
      {"a/b.txt", Kind::File},         {"a", Kind::Folder},
      {"file-link", Kind::File},       {"dangling", Kind::LinkText},
      {"missing.txt", Kind::Absent},   {"a/b.txt/c", Kind::Absent},  // a file is no folder
      {"up/secret.txt", Kind::Absent},  // a linked folder is never entered
      {".git/config", Kind::Absent},    // nor is git's
  };
  for (const Case& c : found) {
    auto entry = find_in_folder(root, c.relative);
    ASSERT_TRUE(std::holds_alternative<FolderEntry>(entry)) << c.relative;
    EXPECT_EQ(std::get<FolderEntry>(entry).kind, c.kind) << c.relative;
  }
  auto dangling = std::get<FolderEntry>(find_in_folder(root, "dangling"));
  EXPECT_EQ(dangling.link_target, "nowhere");
  EXPECT_EQ(std::get<FolderEntry>(find_in_folder(root, "a/b.txt")).path, root + "/a/b.txt");

  const std::vector<std::string> leaving_paths{
      "",         "/etc/passwd", "../outside/secret.txt", "a/../../outside", "./a/b.txt",
      "a//b.txt", "a/",          std::string("a\0b", 3)};
  for (const std::string& leaving : leaving_paths) {
    auto entry = find_in_folder(root, leaving);
    ASSERT_TRUE(std::holds_alternative<std::string>(entry)) << leaving;
    EXPECT_EQ(std::get<std::string>(entry), "the path '" + leaving + "' leaves its folder");
  }
}

}  // namespace
}  // namespace twinpane
