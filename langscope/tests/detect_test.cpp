#include "langscope/langscope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/pipeline.h"

namespace langscope {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = LANGSCOPE_DETECT_FIXTURES;

const char* strategy_name(Strategy strategy) {
  switch (strategy) {
    case Strategy::ByFileName:
      return "ByFileName";
    case Strategy::ByExtension:
      return "ByExtension";
    case Strategy::ByShebang:
      return "ByShebang";
    case Strategy::ByHeuristics:
      return "ByHeuristics";
    case Strategy::ByClassifier:
      return "ByClassifier";
  }
  return "?";
}

// "none", "error: <message>" or "<strategy>: <language>".
std::string describe(const DetectResult& result) {
  if (std::holds_alternative<std::monostate>(result)) return "none";
  if (const auto* error = std::get_if<IoError>(&result)) return "error: " + error->message;
  const auto& found = std::get<LanguageDetection>(result);
  return std::string(strategy_name(found.strategy)) + ": " + std::string(found.language);
}

class Detect : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("langscope-detect-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(Detect, DecidesByTheStrategiesInOrder) {
  struct Case {
    fs::path path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Decided by the name alone: neither file exists.
      {"src/Makefile", "ByFileName: Makefile"},
      {"src/Makefile/", "ByFileName: Makefile"},
      {"src/Makefile/.", "ByFileName: Makefile"},
      {"notes.PY", "ByExtension: Python"},
      // No final normal component: nothing is looked up or opened.
      {"", "none"},
      {"/", "none"},
      {".", "none"},
      {"..", "none"},
      {"src/..", "none"},
      // Decided by the interpreter line.
      {FIXTURES / "tool", "ByShebang: Python"},
      {FIXTURES / "x.pl", "ByShebang: Perl"},
      // "perl" gives "Pod" and "Perl"; without an extension no heuristics run.
      {FIXTURES / "run", "ByClassifier: Perl"},
      // No table knows the extension and there is no interpreter line.
      {FIXTURES / "data.unknownext", "none"},
      // Empty files with an ambiguous extension: the first rule of ".md"
      // matches an empty text; ".cgi" has no rules, so the classifier scores
      // no tokens and the first candidate with a map wins; neither ".ex"
      // candidate has a map, so the first wins.
      {FIXTURES / "empty.md", "ByHeuristics: Markdown"},
      {FIXTURES / "empty.cgi", "ByClassifier: Shell"},
      {FIXTURES / "empty.ex", "ByClassifier: Elixir"},
      // Opening fails only when the name does not decide.
      {FIXTURES / "missing.h", "error: No such file or directory (os error 2)"},
      {FIXTURES / "missing", "error: No such file or directory (os error 2)"},
      {FIXTURES, "error: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(detect(c.path)), c.expected) << c.path;
}

TEST_F(Detect, HeuristicsAndClassifierSeeOnlyTheFirst51200Bytes) {
  // "é" starts at every odd offset, so one straddles byte 51200 and the cut
  // falls one byte short. The Objective-C line beyond the cut must not count.
  std::string text = "x";
  while (text.size() < 60000) text += "\xc3\xa9";
  ASSERT_EQ(truncate_to_char_boundary(text, CONTENT_LIMIT).size(), CONTENT_LIMIT - 1);
  text += "\n@interface Box : NSObject\n@end\n";
  EXPECT_EQ(describe(detect(write("box.h", text))), "ByHeuristics: C");
  // The same line within the limit decides.
  EXPECT_EQ(describe(detect(write("small.h", "@interface Box : NSObject\n@end\n"))),
            "ByHeuristics: Objective-C");
}

TEST_F(Detect, ContentDecidesAmongTheCandidatesOfAnExtension) {
  // A rule of ".rs" recognises Rust.
  EXPECT_EQ(describe(detect(write("lib.rs", "fn main() {}\n"))), "ByHeuristics: Rust");
  // No rule of ".rs" matches: all three candidates go to the classifier.
  const auto result = detect(write("odd.rs", "value = other + 1\n"));
  const auto* found = std::get_if<LanguageDetection>(&result);
  ASSERT_NE(found, nullptr) << describe(result);
  EXPECT_EQ(found->strategy, Strategy::ByClassifier);
  EXPECT_TRUE(found->language == "Rust" || found->language == "RenderScript" ||
              found->language == "XML")
      << found->language;
  // The interpreter line narrows an extension's candidates before the rules:
  // ".pl" would pick Prolog for ":-", but the line already left only Perl.
  EXPECT_EQ(describe(detect(write("rules.pl", "#!/usr/bin/perl\nfoo :- bar.\n"))),
            "ByShebang: Perl");
}

TEST_F(Detect, TextThatIsNotUtf8IsAnErrorOnceTheTextIsRead) {
  // The first line is fine, so the interpreter step succeeds.
  EXPECT_EQ(describe(detect(write("bad.h", "int a;\n\xff\n"))),
            "error: stream did not contain valid UTF-8");
  EXPECT_EQ(describe(detect(write("bad.unknownext", "words\n\xff\n"))),
            "error: stream did not contain valid UTF-8");
  // A name that is not UTF-8 has no extension: only the content can decide.
  EXPECT_EQ(describe(detect(write("caf\xe9.py", "print(1)\n"))), "none");
  EXPECT_EQ(describe(detect(write("caf\xe9.py", "#!/usr/bin/env python3\n"))), "ByShebang: Python");
  // A name decision never reads the file, whatever it holds.
  EXPECT_EQ(describe(detect(write("Makefile", "\xff\xfe"))), "ByFileName: Makefile");
}

// Process substitution hands the program a pipe such as /dev/fd/63, which
// cannot seek back after the interpreter step.
TEST_F(Detect, RewindNeedsNoSeekOnAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string script = "#!/usr/bin/perl\nmy $total = 0;\n$total += $_ for @ARGV;\n";
  ASSERT_EQ(::write(ends[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(ends[1]);
  EXPECT_EQ(describe(detect("/dev/fd/" + std::to_string(ends[0]))), "ByClassifier: Perl");
  // Whoever read the pipe first drained it: an empty text names nothing.
  EXPECT_EQ(describe(detect("/dev/fd/" + std::to_string(ends[0]))), "none");
  ::close(ends[0]);
}

// Bytes already in hand stand for the file: the answer is the one reading the
// file would give, and the file is never opened (it may be a drained pipe).
TEST_F(Detect, ContentInHandAnswersAsTheFileWould) {
  std::string long_text = "x";
  while (long_text.size() < 60000) long_text += "\xc3\xa9";
  long_text += "\n@interface Box : NSObject\n@end\n";
  const std::pair<std::string, std::string> cases[] = {
      {"lib.rs", "fn main() {}\n"},
      {"rules.pl", "#!/usr/bin/perl\nfoo :- bar.\n"},
      {"63", "#!/usr/bin/perl\nmy $total = 0;\n"},
      {"box.h", long_text},
      {"bad.h", "int a;\n\xff\n"},
      {"empty.cgi", ""},
      {"Makefile", "\xff\xfe"},
  };
  for (const auto& [name, content] : cases) {
    // The same name in a folder that does not exist: opening it would fail.
    EXPECT_EQ(describe(detect(dir_ / "unread" / name, content)),
              describe(detect(write(name, content))))
        << name;
  }
  // The path's own name still decides first, and nothing is opened.
  EXPECT_EQ(describe(detect(dir_ / "missing" / "Makefile", "")), "ByFileName: Makefile");
  EXPECT_EQ(describe(detect(dir_ / "missing.h", "@interface Box : NSObject\n@end\n")),
            "ByHeuristics: Objective-C");
}

}  // namespace
}  // namespace langscope
