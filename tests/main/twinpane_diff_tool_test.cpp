// twinpane-diff, the real executable: what each way of calling it prints and the status it ends
// with (0 equal or answered, 1 different under --unified, 2 trouble).
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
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
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("twinpane-diff-tool-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "sub");
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
  };
  const std::string crlf_old = write("sub/old notes.txt", "a\r\nb\r\nc");
  const std::string crlf_new = write("new.txt", "a\r\nB\r\nc");
  const std::string same = write("same.txt", "a\r\nb\r\nc");
  const std::string empty = write("empty.txt", "");
  const std::string latin1 = FIXTURES + "/latin1.txt";
  const std::string missing = (folder / "missing.txt").string();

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
    if (row.out_starts) {
      EXPECT_TRUE(run.out.starts_with(row.out)) << row.name << ": " << run.out;
    } else {
      EXPECT_EQ(run.out, row.out) << row.name;
    }
    if (row.err_contains.empty()) {
      EXPECT_EQ(run.err, "") << row.name;
    } else {
      EXPECT_NE(run.err.find(row.err_contains), std::string::npos) << row.name << ": " << run.err;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
