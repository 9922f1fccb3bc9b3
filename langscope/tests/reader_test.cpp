/*
 * Checks reading text line by line and as a whole, from memory and from a file. A source supplies
 * the bytes and BufferedReader turns them into lines or one string, refusing what is not UTF-8.
 * The tests mix both ways of reading, with rewind between them, because a caller may look at some
 * lines first and then want the entire text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reader.h"

namespace langscope {
namespace {

// Collects lines until the reader reports the end with an empty optional. An error becomes an
// entry of its own and reading goes on, which ends only if the reader moves past the line that
// failed.
std::vector<std::string> all_lines(BufferedReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.read_line();
    if (auto* error = std::get_if<IoError>(&line)) {
      lines.push_back("error: " + error->message);
      continue;
    }
    auto& text = std::get<std::optional<std::string>>(line);
    if (!text) return lines;
    lines.push_back(*text);
  }
}

TEST(BufferedReader, SplitsLinesAtLineFeeds) {
  // A carriage return is dropped only directly before the line feed, so the one inside "two\rstill
  // two" stays. Two line feeds in a row give an empty line, and the last line needs none.
  MemorySource source("one\r\ntwo\rstill two\n\nlast");
  BufferedReader reader(source);
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"one", "two\rstill two", "", "last"}));
}

TEST(BufferedReader, ReadsLinesLongerThanItsBuffer) {
  // More than twice the buffer, so the line must be put together from several fills.
  const std::string long_line(BufferedReader::CAPACITY * 2 + 17, 'x');
  const std::string text = "a\n" + long_line + "\r\nb\n";
  MemorySource source(text);
  BufferedReader reader(source);
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"a", long_line, "b"}));
}

TEST(BufferedReader, ConsumesAnInvalidLineAndGoesOn) {
  MemorySource source("ok\nbad \xc0\xaf\nfine\n");
  BufferedReader reader(source);
  EXPECT_EQ(all_lines(reader),
            (std::vector<std::string>{"ok", "error: stream did not contain valid UTF-8", "fine"}));
}

TEST(BufferedReader, RewindsAndReadsTheWholeText) {
  const std::string text = "#!/bin/sh\n" + std::string(20000, 'y') + "\n";
  MemorySource source(text);
  BufferedReader reader(source);
  // Reading a line first moves the position and fills the buffer; rewind has to undo both, or the
  // start of the text would be missing.
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(reader.read_line()));
  EXPECT_FALSE(reader.rewind());
  auto whole = reader.read_to_string();
  ASSERT_TRUE(std::holds_alternative<std::string>(whole));
  EXPECT_EQ(std::get<std::string>(whole), text);
}

TEST(BufferedReader, RejectsTextThatIsNotUtf8) {
  // The fault is in the second line, but the whole text is refused, not cut before it.
  MemorySource source("fine\nthen \xed\xa0\x80 a surrogate\n");
  BufferedReader reader(source);
  auto whole = reader.read_to_string();
  ASSERT_TRUE(std::holds_alternative<IoError>(whole));
  EXPECT_EQ(std::get<IoError>(whole).message, "stream did not contain valid UTF-8");
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},           // é
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x98\x80", true},   // 😀
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong '/'
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},  // no such lead byte
      {"\x80", false},              // lone continuation
      {"\xe2\x82x", false},         // bad continuation
  };
  // ASCII around the bytes moves them across the eight-byte blocks that
  // plain text is checked in, and never changes the answer.
  const std::string_view ascii = "abcdefghijklmnopq";
  for (const auto& [bytes, valid] : cases) {
    // Zero to nine letters in front put the bytes at every position of an eight-byte block and
    // past its end.
    for (std::size_t before = 0; before <= 9; ++before) {
      for (std::size_t after : {0, 1, 8, 17}) {
        const std::string text = std::string(ascii.substr(0, before)) + std::string(bytes) +
                                 std::string(ascii.substr(0, after));
        EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
      }
    }
  }
}

TEST(FileSource, ReportsTheOsErrorOfAMissingFile) {
  auto opened = FileSource::open("/nonexistent/langscope/file.txt");
  ASSERT_TRUE(std::holds_alternative<IoError>(opened));
  EXPECT_EQ(std::get<IoError>(opened).message, "No such file or directory (os error 2)");
}

TEST(FileSource, ReadsAFileThroughTheReader) {
  const auto path = std::filesystem::path(testing::TempDir()) / "langscope_reader_test.txt";
  {
    // The inner block closes the stream, so everything is on disk before the file is opened for
    // reading. Binary mode keeps "\r\n" as written.
    std::ofstream out(path, std::ios::binary);
    out << "#!/usr/bin/env python3\r\nprint('hi')\n";
  }
  auto opened = FileSource::open(path);
  ASSERT_TRUE(std::holds_alternative<FileSource>(opened));
  BufferedReader reader(std::get<FileSource>(opened));
  EXPECT_EQ(all_lines(reader), (std::vector<std::string>{"#!/usr/bin/env python3", "print('hi')"}));
  EXPECT_FALSE(reader.rewind());
  // The whole text still has the "\r" that the lines above lost.
  EXPECT_EQ(std::get<std::string>(reader.read_to_string()),
            "#!/usr/bin/env python3\r\nprint('hi')\n");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace langscope
