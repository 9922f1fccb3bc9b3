/*
 * Feeds argument lists to read_command_line under APP_CONFIG and checks which alternative of the
 * result comes back, ParsedArgs or CommandLineError. Lines that should parse go through parse_ok,
 * which unwraps the entries for comparison, while lines that should be refused call the reader
 * directly. A help or version flag replaces the usual source and other entries with a single entry
 * of its own.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include "main/version.h"

namespace twinpane {
namespace {

ParsedArgs parse_ok(const std::vector<std::string>& args) {
  auto result = read_command_line(APP_CONFIG, args);
  // The streamed message is evaluated only when the check fails, so std::get never runs on a
  // result that holds ParsedArgs.
  EXPECT_TRUE(std::holds_alternative<ParsedArgs>(result))
      << std::get<CommandLineError>(result).message;
  // After a failed parse the caller gets empty args, so its own comparison fails too instead of
  // std::get throwing.
  return std::holds_alternative<ParsedArgs>(result) ? std::get<ParsedArgs>(result) : ParsedArgs{};
}

TEST(ReadCommandLine, GivesOneEntryPerArgumentWithFalseForAbsentOnes) {
  struct Case {
    std::vector<std::string> args;
    ParsedArgs expected;
  };
  const std::vector<Case> cases = {
      {{}, {{"source", {false, 0}}, {"other", {false, 0}}}},
      {{"a.txt"}, {{"source", {"a.txt", 1}}, {"other", {false, 0}}}},
      {{"a.txt", "b.txt"}, {{"source", {"a.txt", 1}}, {"other", {"b.txt", 1}}}},
      // After "--" a value that looks like a flag is a path.
      {{"--", "-h", "b"}, {{"source", {"-h", 1}}, {"other", {"b", 1}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_ok(c.args), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(ReadCommandLine, HelpGivesOnlyTheFullHelpText) {
  for (const std::string flag : {"-h", "--help"}) {
    ParsedArgs args = parse_ok({"a.txt", flag});
    ASSERT_EQ(args.size(), 1u);
    const ArgEntry& help = args.at("help");
    EXPECT_EQ(help.occurrences, 0u);
    // Stops the test here on any other type, since get<std::string>() below would throw.
    ASSERT_TRUE(help.value.is_string());
    std::string text = help.value.get<std::string>();
    EXPECT_TRUE(text.starts_with("twinpane " + std::string(VERSION) + "\ntwinpane\n")) << text;
    for (const char* part :
         {"Usage:", "source", "The source file to diff", "other",
          "The other file to compare the source towards", "-h,--help", "-V,--version"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " missing from\n" << text;
    }
    // The options block closes the text: the startup step cuts its last three lines.
    EXPECT_TRUE(text.ends_with("information and exit\n")) << text;
  }
}

TEST(ReadCommandLine, VersionGivesOnlyANullVersionEntry) {
  // In the last row both files are given as well, yet no source or other entry may remain beside
  // the version.
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"a", "b", "-V"}}) {
    EXPECT_EQ(parse_ok(line), (ParsedArgs{{"version", {nullptr, 0}}}));
  }
}

TEST(ReadCommandLine, RejectsUnknownOptionsAndAThirdValue) {
  // The last row has two acceptable values, so the unknown flag alone must be enough to refuse the
  // line.
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"--verbose"}, {"-x", "a", "b"}}) {
    EXPECT_TRUE(std::holds_alternative<CommandLineError>(read_command_line(APP_CONFIG, line)))
        << testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace twinpane
