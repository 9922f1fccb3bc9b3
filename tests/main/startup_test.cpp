#include "main/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

namespace twinpane {
namespace {

const std::string FIXTURES = TWINPANE_MAIN_FIXTURES;

std::string fixture(const std::string& name) {
  return FIXTURES + "/" + name;
}

InitialSetup startup_ok(const std::vector<std::string>& args) {
  auto result = startup(args);
  EXPECT_TRUE(std::holds_alternative<InitialSetup>(result)) << std::get<std::string>(result);
  return std::holds_alternative<InitialSetup>(result) ? std::get<InitialSetup>(result)
                                                      : InitialSetup{};
}

TEST(Startup, NoPathsGiveTheEmptyRecord) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-V"}, {"--version", "a", "b"}}) {
    InitialSetup record = startup_ok(args);
    EXPECT_FALSE(record.source_language || record.source_input || record.other_input ||
                 record.other_language || record.initial_diff);
  }
}

TEST(Startup, FillsTheRecordWithTextsLanguagesAndDiff) {
  InitialSetup record = startup_ok({fixture("source.py"), fixture("other.py")});
  EXPECT_EQ(record.source_input, "def greet(name):\n    print(\"Hello, \" + name)\n");
  EXPECT_EQ(record.other_input, "def greet(name):\n    print(f\"Hello, {name}!\")\n");
  EXPECT_EQ(record.source_language, "Python");
  EXPECT_EQ(record.other_language, "Python");
  ASSERT_TRUE(record.initial_diff);
  EXPECT_EQ(record.initial_diff->source_first_diff_line, 1u);
  EXPECT_EQ(record.initial_diff->other_first_diff_line, 1u);
}

TEST(Startup, KeepsTextsExactlyAsReadAndEmptyFilesAsEmptyTexts) {
  InitialSetup record = startup_ok({fixture("crlf.txt"), fixture("empty-other.txt")});
  EXPECT_EQ(record.source_input, "first line\r\nsecond line\rthird\n");
  EXPECT_EQ(record.other_input, "");

  InitialSetup empty = startup_ok({fixture("empty-source.txt"), fixture("empty-other.txt")});
  EXPECT_EQ(empty.source_input, "");
  EXPECT_EQ(empty.other_input, "");
  ASSERT_TRUE(empty.initial_diff);
  EXPECT_TRUE(empty.initial_diff->source_segments.empty());
  EXPECT_TRUE(empty.initial_diff->other_segments.empty());
}

// "twinpane <(git show HEAD:a.py) a.py": the left side is a pipe, which gives its bytes once.
// Start-up reads it for the text, and its language still comes from that text.
TEST(Startup, NamesTheLanguageOfAPipeFromTheTextItGave) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string script = "#!/usr/bin/env python3\nprint('from a pipe')\n";
  ASSERT_EQ(::write(ends[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(ends[1]);
  InitialSetup record = startup_ok({"/dev/fd/" + std::to_string(ends[0]), fixture("notes.nolang")});
  ::close(ends[0]);
  EXPECT_EQ(record.source_input, script);
  EXPECT_EQ(record.source_language, "Python");
  EXPECT_FALSE(record.other_language);
}

// Two folders start the folder view: the record holds only the folders, made absolute ("."
// steps and a trailing slash dropped, ".." kept, since after a link it is not the folder before).
TEST(Startup, TwoFoldersGiveOnlyTheFoldersMadeAbsolute) {
  InitialSetup record = startup_ok({FIXTURES + "/./", "."});
  ASSERT_TRUE(record.folders);
  EXPECT_EQ(record.folders->source, FIXTURES);
  EXPECT_EQ(record.folders->other, std::filesystem::current_path().string());
  EXPECT_FALSE(record.source_language || record.source_input || record.other_input ||
               record.other_language || record.initial_diff);
  EXPECT_EQ(startup_ok({FIXTURES, FIXTURES + "/../fixtures"}).folders->other,
            FIXTURES + "/../fixtures");
}

// A folder and a file compare the file with its namesake in the folder, as diff does, on
// either side; a folder without one fails as a missing file does.
TEST(Startup, AFolderAndAFileCompareTheFileWithItsNamesake) {
  const std::filesystem::path elsewhere =
      std::filesystem::temp_directory_path() / ("twinpane-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(elsewhere);
  const std::string edited = (elsewhere / "other.py").string();
  {
    std::FILE* file = std::fopen(edited.c_str(), "wb");
    std::fputs("def greet(name):\n    pass\n", file);
    std::fclose(file);
  }
  const std::string fixture_text = "def greet(name):\n    print(f\"Hello, {name}!\")\n";

  InitialSetup folder_first = startup_ok({FIXTURES, edited});
  EXPECT_EQ(folder_first.source_input, fixture_text);
  EXPECT_EQ(folder_first.other_input, "def greet(name):\n    pass\n");
  EXPECT_FALSE(folder_first.folders);
  EXPECT_EQ(std::get<FileNames>(compared_paths(FIXTURES, edited)),
            (FileNames{FIXTURES + "/other.py", edited}));

  InitialSetup file_first = startup_ok({edited, FIXTURES});
  EXPECT_EQ(file_first.source_input, "def greet(name):\n    pass\n");
  EXPECT_EQ(file_first.other_input, fixture_text);

  EXPECT_EQ(startup({elsewhere.string(), fixture("source.py")}),
            (std::variant<InitialSetup, std::string>(
                "Error opening 'source' file: No such file or directory (os error 2)")));
  EXPECT_EQ(startup({fixture("source.py"), elsewhere.string()}),
            (std::variant<InitialSetup, std::string>(
                "Error opening 'other' file: No such file or directory (os error 2)")));
  std::filesystem::remove_all(elsewhere);
}

TEST(Startup, UnknownLanguagesAreAbsentButTheDiffIsThere) {
  InitialSetup record = startup_ok({fixture("notes.nolang"), fixture("notes-other.nolang")});
  EXPECT_FALSE(record.source_language);
  EXPECT_FALSE(record.other_language);
  EXPECT_TRUE(record.initial_diff);
}

TEST(ShortenedHelp, DropsTheFirstTwoAndLastThreeLines) {
  struct Case {
    std::string help;
    std::string shortened;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"1\n2\n3\n4\n5\n", ""},
      {"1\n2\n3\n4\n5", ""},
      {"1\n2\n3\n4\n5\n6\n", "3"},
      {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", "3\n4"},
      // a carriage return not before a line feed stays
      {"1\n2\n3\r4\n\n5\n6\n7", "3\r4\n"},
      // a line feed at the very end starts no extra line, but a blank line is a line
      {"1\n2\n3\n4\n5\n6\n\n", "3\n4"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortened_help(c.help), c.shortened) << c.help;
}

TEST(ReadTextFile, AcceptsUtf8AndRejectsEverythingElse) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "utf8";
  std::filesystem::create_directories(dir);
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"plain", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8e", true},
      {"\xef\xbb\xbfwith a byte order mark", true},
      {"caf\xe9", false},           // Latin-1
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // cut short at the end
      {"\x80", false},              // a lone continuation byte
  };
  int index = 0;
  for (const Case& c : cases) {
    auto path = (dir / std::to_string(index++)).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    auto result = read_text_file(path);
    if (c.valid) {
      EXPECT_EQ(result, (std::variant<std::string, ReadError>(c.bytes))) << path;
    } else {
      ASSERT_TRUE(std::holds_alternative<ReadError>(result)) << path;
      EXPECT_EQ(std::get<ReadError>(result).description, "stream did not contain valid UTF-8");
    }
  }
}

}  // namespace
}  // namespace twinpane

namespace twinpane {
namespace {

TEST(ReadTextFile, RefusesWhatIsLargerThanTheLimit) {
  // A sparse file says its size without holding it: refused unread.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "limit";
  std::filesystem::create_directories(dir);
  const std::string huge = (dir / "huge.txt").string();
  {
    std::FILE* file = std::fopen(huge.c_str(), "wb");
    std::fclose(file);
  }
  std::filesystem::resize_file(huge, MAX_FILE_SIZE + 1);
  EXPECT_EQ(
      read_text_file(huge),
      (std::variant<std::string, ReadError>(ReadError{"file is larger than the limit of 1 GiB"})));
  auto refused = startup(std::vector<std::string>{fixture("source.py"), huge});
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "Error opening 'other' file: file is larger than the limit of 1 GiB");

  // A file of exactly the limit is read.
  const std::string small = (dir / "small.txt").string();
  {
    std::FILE* file = std::fopen(small.c_str(), "wb");
    std::fputs("12345678", file);
    std::fclose(file);
  }
  EXPECT_EQ(read_text_file(small, 8), (std::variant<std::string, ReadError>("12345678")));
  EXPECT_EQ(read_text_file(small, 7), (std::variant<std::string, ReadError>(
                                          ReadError{"file is larger than the limit of 7 bytes"})));

  // A stream has no size to look at: it is cut off once it has given more than the limit. (The
  // writer then finds the pipe closed, which must not end the test.)
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 1024; ++i) {
      if (::write(ends[1], chunk.data(), chunk.size()) < 0) break;
    }
    ::close(ends[1]);
  });
  EXPECT_EQ(
      read_text_file("/dev/fd/" + std::to_string(ends[0]), size_t{1} << 20),
      (std::variant<std::string, ReadError>(ReadError{"file is larger than the limit of 1 MiB"})));
  ::close(ends[0]);
  writer.join();
}

}  // namespace
}  // namespace twinpane
