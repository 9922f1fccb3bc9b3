// The files in the panes: loading a path by the start-up rules, and saving a pane's text as a
// new file without ever writing a compared file, leaving nothing half written.
#include "main/compared_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/save_file.h"

namespace twinpane {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ComparedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "twinpane-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    fs::remove_all(dir_);
  }

  // Panes showing `source` and `other` as start-up would have read them.
  ComparedFiles started(const fs::path& source, const fs::path& other) {
    names_ = FileNames{source.string(), other.string()};
    record_.source_input = read_file(source);
    record_.other_input = read_file(other);
    return ComparedFiles(&names_, &record_);
  }

  fs::path dir_;
  FileNames names_;
  InitialSetup record_;
};

// The target, links followed, is a compared file: refused, and the file keeps its text.
TEST_F(ComparedFilesTest, RefusesToSaveOverAComparedFileByAnyOfItsNames) {
  write_file(dir_ / "a.txt", "compared a\n");
  write_file(dir_ / "b.txt", "compared b\n");
  fs::create_symlink(dir_ / "a.txt", dir_ / "link-to-a");
  fs::create_hard_link(dir_ / "b.txt", dir_ / "hard-b");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("../a.txt", dir_ / "sub" / "relative-link");
  ComparedFiles files = started(dir_ / "a.txt", dir_ / "b.txt");
  for (const fs::path& target : {dir_ / "a.txt", dir_ / "link-to-a", dir_ / "hard-b",
                                 dir_ / "sub" / "relative-link", dir_ / "sub" / ".." / "b.txt"}) {
    EXPECT_EQ(files.save(Side::Other, target.string(), "new text\n"),
              std::string(SAVE_OVER_COMPARED_MESSAGE))
        << target;
  }
  EXPECT_EQ(read_file(dir_ / "a.txt"), "compared a\n");
  EXPECT_EQ(read_file(dir_ / "b.txt"), "compared b\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link-to-a"));
  EXPECT_EQ(entries(dir_),
            (std::vector<std::string>{"a.txt", "b.txt", "hard-b", "link-to-a", "sub"}));
}

// A compared file that is itself a link: the file it leads to is just as compared.
TEST_F(ComparedFilesTest, RefusesTheFileAComparedLinkLeadsTo) {
  write_file(dir_ / "real.txt", "real\n");
  write_file(dir_ / "b.txt", "b\n");
  fs::create_symlink(dir_ / "real.txt", dir_ / "shown-link");
  ComparedFiles files = started(dir_ / "shown-link", dir_ / "b.txt");
  EXPECT_EQ(files.save(Side::Source, (dir_ / "real.txt").string(), "x\n"),
            std::string(SAVE_OVER_COMPARED_MESSAGE));
  EXPECT_EQ(read_file(dir_ / "real.txt"), "real\n");
}

// Each pane writes the line end its file had first; a pane without a file writes "\n".
TEST_F(ComparedFilesTest, SavesWithTheLineEndsOfTheSidesFile) {
  write_file(dir_ / "crlf.txt", "one\r\ntwo\nthree\r\n");
  write_file(dir_ / "cr.txt", "one\rtwo\r");
  write_file(dir_ / "lf.txt", "one\ntwo\r\n");
  write_file(dir_ / "none.txt", "no line end at all");
  struct Case {
    std::string file;
    std::string saved;
  };
  for (const Case& c : std::vector<Case>{{"crlf.txt", "a\r\n\r\nb\r\n"},
                                         {"cr.txt", "a\r\rb\r"},
                                         {"lf.txt", "a\n\nb\n"},
                                         {"none.txt", "a\n\nb\n"}}) {
    ComparedFiles files = started(dir_ / c.file, dir_ / "lf.txt");
    const fs::path target = dir_ / ("saved-" + c.file);
    ASSERT_EQ(files.save(Side::Source, target.string(), "a\n\nb\n"), std::nullopt) << c.file;
    EXPECT_EQ(read_file(target), c.saved) << c.file;
  }
  ComparedFiles empty(nullptr, nullptr);
  ASSERT_EQ(empty.save(Side::Other, (dir_ / "from-empty.txt").string(), "x\ny\n"), std::nullopt);
  EXPECT_EQ(read_file(dir_ / "from-empty.txt"), "x\ny\n");
  // A pane that loaded a file later takes that file's line ends.
  ASSERT_TRUE(
      std::holds_alternative<LoadedFile>(empty.load(Side::Other, (dir_ / "cr.txt").string())));
  ASSERT_EQ(empty.save(Side::Other, (dir_ / "after-load.txt").string(), "x\ny\n"), std::nullopt);
  EXPECT_EQ(read_file(dir_ / "after-load.txt"), "x\ry\r");
}

// Replacing an existing file keeps its mode; through a link, the link stays and its file changes.
TEST_F(ComparedFilesTest, ReplacesAnExistingFileKeepingItsModeAndLinksAndANewOneTakesTheUmask) {
  write_file(dir_ / "old.txt", "old text\n");
  fs::permissions(dir_ / "old.txt", fs::perms(0640));
  fs::create_symlink("old.txt", dir_ / "link");
  ComparedFiles files(nullptr, nullptr);
  ASSERT_EQ(files.save(Side::Source, (dir_ / "link").string(), "new text\n"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(read_file(dir_ / "old.txt"), "new text\n");
  EXPECT_EQ(fs::status(dir_ / "old.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"link", "old.txt"}));
  // A new file takes the mode new files get, the umask applied.
  const mode_t previous = umask(027);
  const auto fresh = files.save(Side::Source, (dir_ / "fresh.txt").string(), "x\n");
  umask(previous);
  ASSERT_EQ(fresh, std::nullopt);
  EXPECT_EQ(fs::status(dir_ / "fresh.txt").permissions() & fs::perms::all, fs::perms(0640));
}

// Saves as a user without the right to write there would: as root, which writes anywhere, in a
// child process that has become the unprivileged user "nobody" first. Answers the save's
// result, or "(not run)" when the child could not drop its rights.
std::string save_without_privileges(const fs::path& target, const std::string& text) {
  if (geteuid() != 0) {
    ComparedFiles files(nullptr, nullptr);
    return files.save(Side::Source, target.string(), text).value_or("(saved)");
  }
  int out[2];
  if (pipe(out) != 0) return "(not run)";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string result = "(not run)";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      ComparedFiles files(nullptr, nullptr);
      result = files.save(Side::Source, target.string(), text).value_or("(saved)");
    }
    const ssize_t written = write(out[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string result;
  char buffer[256];
  ssize_t count = 0;
  while ((count = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, count);
  close(out[0]);
  waitpid(child, nullptr, 0);
  return result;
}

// A folder the user may not write into: the save fails with the system's reason and leaves
// nothing there, and a file in it keeps its text.
TEST_F(ComparedFilesTest, AReadOnlyFolderFailsCleanly) {
  fs::permissions(dir_, fs::perms(0755));
  fs::create_directory(dir_ / "locked");
  write_file(dir_ / "locked" / "kept.txt", "kept\n");
  fs::permissions(dir_ / "locked" / "kept.txt", fs::perms(0644));
  fs::permissions(dir_ / "locked", fs::perms(0555));
  for (const char* name : {"new.txt", "kept.txt"}) {
    EXPECT_EQ(save_without_privileges(dir_ / "locked" / name, "x\n"),
              "Permission denied (os error 13)")
        << name;
  }
  EXPECT_EQ(entries(dir_ / "locked"), (std::vector<std::string>{"kept.txt"}));
  EXPECT_EQ(read_file(dir_ / "locked" / "kept.txt"), "kept\n");
}

// A write that fails halfway, as on a full disk (here the process's file size limit, which
// holds for every user): the target keeps its old text and no temporary file is left behind.
TEST_F(ComparedFilesTest, AWriteFailingHalfwayLeavesTheTargetAsItWas) {
  write_file(dir_ / "target.txt", "old text\n");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ComparedFiles files(nullptr, nullptr);
  const auto failed =
      files.save(Side::Source, (dir_ / "target.txt").string(), std::string(100000, 'x'));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(failed, "File too large (os error 27)");
  EXPECT_EQ(read_file(dir_ / "target.txt"), "old text\n");
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"target.txt"}));
}

// Loading keeps start-up's rules and their words; a failed load leaves the pane as it was.
TEST_F(ComparedFilesTest, LoadsByTheStartupRulesAndKeepsThePaneOnAnError) {
  write_file(dir_ / "a.py", "import sys\nprint(sys.argv)\n");
  write_file(dir_ / "b.txt", "b\n");
  write_file(dir_ / "latin1.txt", "caf\xe9\n");
  fs::create_directory(dir_ / "folder");
  ComparedFiles files = started(dir_ / "b.txt", dir_ / "b.txt");
  std::vector<std::string> told;
  files.set_listener([&told](Side side, const std::string& path, const std::string& title) {
    told.push_back(std::string(side_name(side)) + " " + path + " " + title);
  });
  struct Case {
    std::string name;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"missing.txt", "No such file or directory (os error 2)"},
           {"folder", "Is a directory (os error 21)"},
           {"latin1.txt", "stream did not contain valid UTF-8"},
       }) {
    auto loaded = files.load(Side::Other, (dir_ / c.name).string());
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.name;
    EXPECT_EQ(std::get<std::string>(loaded), c.error);
  }
  EXPECT_EQ(files.path(Side::Other), (dir_ / "b.txt").string());
  EXPECT_TRUE(told.empty());

  auto loaded = files.load(Side::Other, (dir_ / "a.py").string());
  ASSERT_TRUE(std::holds_alternative<LoadedFile>(loaded));
  EXPECT_EQ(std::get<LoadedFile>(loaded).text, "import sys\nprint(sys.argv)\n");
  EXPECT_EQ(std::get<LoadedFile>(loaded).language, "Python");
  EXPECT_EQ(files.path(Side::Other), (dir_ / "a.py").string());
  EXPECT_EQ(told, (std::vector<std::string>{"other " + (dir_ / "a.py").string() +
                                            " b.txt \u2194 a.py \u2014 twinpane"}));
  // The newly loaded file is now a compared one.
  EXPECT_EQ(files.save(Side::Source, (dir_ / "a.py").string(), "x\n"),
            std::string(SAVE_OVER_COMPARED_MESSAGE));
}

TEST(WindowTitle, NamesAnEmptyPaneUntilBothHaveFiles) {
  ComparedFiles files(nullptr, nullptr);
  EXPECT_EQ(files.title("twinpane"), "twinpane");
  const std::string fixture = std::string(TWINPANE_MAIN_FIXTURES) + "/source.py";
  ASSERT_TRUE(std::holds_alternative<LoadedFile>(files.load(Side::Source, fixture)));
  EXPECT_EQ(files.title("twinpane"), "source.py \u2194 (empty) \u2014 twinpane");
}

}  // namespace
}  // namespace twinpane
