// The start-up table against the real executable, with no display: every way a start can end
// before a window is needed, with its exit status and exact output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "main/version.h"
#include "run_process.h"

namespace {

const std::string APP = TWINPANE_EXECUTABLE;
const std::string FIXTURES = TWINPANE_MAIN_FIXTURES;
const std::string VERSION_LINE = "twinpane " + std::string(twinpane::VERSION) + "\n";

const std::string SHORT_HELP =
    "\n"
    "Usage: twinpane [OPTIONS] [source] [other]\n"
    "\n"
    "Positionals:\n"
    "  source TEXT   The source file to diff\n"
    "  other TEXT    The other file to compare the source towards\n"
    "\n";

struct Row {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string out = "";
};

twinpane::testing::ProcessResult run_without_display(const std::vector<std::string>& args) {
  std::vector<std::string> argv{APP};
  argv.insert(argv.end(), args.begin(), args.end());
  return twinpane::testing::run_process(
      argv, {.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"}, .directory = FIXTURES});
}

TEST(StartupTable, EndsWithTheRightStatusAndExactTexts) {
  const std::vector<Row> rows = {
      {"source missing",
       {"missing.txt", "other.py"},
       1,
       "Error opening 'source' file: No such file or directory (os error 2)\n"},
      {"both missing: only the source is reported",
       {"missing.txt", "also-missing.txt"},
       1,
       "Error opening 'source' file: No such file or directory (os error 2)\n"},
      {"other missing",
       {"source.py", "missing.txt"},
       1,
       "Error opening 'other' file: No such file or directory (os error 2)\n"},
      {"a folder without the file's namesake: that side is missing",
       {"/", "other.py"},
       1,
       "Error opening 'source' file: No such file or directory (os error 2)\n"},
      {"a file and a folder without its namesake",
       {"source.py", "/"},
       1,
       "Error opening 'other' file: No such file or directory (os error 2)\n"},
      {"invalid UTF-8",
       {"latin1.txt", "other.py"},
       1,
       "Error opening 'source' file: stream did not contain valid UTF-8\n"},
      {"one argument, not even read",
       {"missing.txt"},
       1,
       "Error: 'other' argument not provided.\n"},
      {"three arguments",
       {"source.py", "other.py", "third.py"},
       1,
       "Failed to read CLI parameters\n"},
      {"unknown option",
       {"--frobnicate", "source.py", "other.py"},
       1,
       "Failed to read CLI parameters\n"},
      {"short help", {"-h"}, 1, SHORT_HELP},
      {"long help wins over files", {"source.py", "other.py", "--help"}, 1, SHORT_HELP},
      {"short version", {"-V"}, 0, "", VERSION_LINE},
      {"long version with files", {"missing.txt", "other.py", "--version"}, 0, "", VERSION_LINE},
  };
  for (const Row& row : rows) {
    auto run = run_without_display(row.args);
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.err, row.err) << row.name;
    EXPECT_EQ(run.out, row.out) << row.name;
  }
}

// A side the program cannot hold ends the start with one line and status 1, never an abort: a
// file over the size limit is refused unread, and running out of memory while reading (here
// /dev/zero, which never ends, under a small data limit) is reported as such.
TEST(StartupTable, RefusesWhatItCannotHoldWithOneLine) {
  const std::string huge = ::testing::TempDir() + "/twinpane-huge.txt";
  {
    std::FILE* file = std::fopen(huge.c_str(), "wb");
    std::fclose(file);
  }
  std::filesystem::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
  auto too_large = run_without_display({"source.py", huge});
  EXPECT_EQ(too_large.status, 1);
  EXPECT_EQ(too_large.err, "Error opening 'other' file: file is larger than the limit of 1 GiB\n");
  std::filesystem::remove(huge);

  auto out_of_memory = twinpane::testing::run_process(
      {"sh", "-c", "ulimit -d 262144 && exec \"$0\" \"$@\"", APP, "/dev/zero", "other.py"},
      {.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"}, .directory = FIXTURES});
  EXPECT_EQ(out_of_memory.status, 1);
  EXPECT_EQ(out_of_memory.err,
            "Error opening 'source' file: Cannot allocate memory (os error 12)\n");
}

// With a good start (two files, two folders, a folder and a file found in it) and no display the
// window cannot open: the failure names the toolkit's
// reason and no page command is ever served.
TEST(StartupTable, WithoutADisplayAGoodStartFailsToOpenTheWindow) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"source.py", "other.py"}, {".", "."}, {".", "other.py"}, {"source.py", "."}}) {
    auto run = run_without_display(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("running the application failed: ")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
