/*
 * Checks which languages the interpreter line of a text names. get_languages_from_shebang takes
 * its lines from a BufferedReader, so most tests put a text in memory and compare the answer
 * through shebang_of, while ScriptedSource stages read failures. Besides the name itself they
 * cover env with its options, a shell script that hands over to another program by exec, and how
 * much of the input is consumed.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "detectors/interpreters.h"
#include "reader.h"

namespace langscope {
namespace {

using Names = std::vector<std::string>;

// Gives either the names or the error message, so a case can tell "no language" from "could not be
// read".
std::variant<Names, std::string> shebang_of(std::string_view file) {
  MemorySource source(file);
  BufferedReader reader(source);
  auto result = get_languages_from_shebang(reader);
  if (auto* error = std::get_if<IoError>(&result)) return error->message;
  const auto list = std::get<CandidateList>(result);
  return Names(list.begin(), list.end());
}

struct ShebangCase {
  std::string_view name;
  std::string_view file;
  Names expected;
};

TEST(GetLanguagesFromShebang, NamesTheInterpreter) {
  // The dotted version in "python2.7" is cut off before the lookup, whereas "python3" is looked up
  // as it stands. Anything that leaves no known name gives an empty list, not an error.
  const std::vector<ShebangCase> cases{
      {"env", "#!/usr/bin/env python3\nprint(1)\n", {"Python"}},
      {"version cut", "#!/usr/bin/python2.7\n", {"Python"}},
      {"long version cut", "#!/usr/local/bin/python3.11 -u\n", {"Python"}},
      {"perl version cut", "#!/usr/bin/perl5.36\n", {"Pod", "Perl"}},
      {"digits without a dot stay", "#!/usr/bin/python3\n", {"Python"}},
      {"env with options after", "#! /usr/bin/env node --harmony\n", {"JavaScript"}},
      {"two candidates in order", "#!/usr/bin/perl -w\n", {"Pod", "Perl"}},
      {"no slash keeps the #!", "#!python\n", {}},
      {"env alone", "#!/usr/bin/env\n", {}},
      {"env and blanks", "#!/usr/bin/env   \n", {}},
      {"slash in an argument", "#!/usr/bin/python -m tools/run\n", {}},
      {"crlf", "#!/bin/bash\r\necho hi\r\n", {"Shell"}},
      {"no line feed at all", "#!/bin/bash", {"Shell"}},
      {"lone carriage return does not end the line", "#!/usr/bin/env\rruby\n", {"Ruby"}},
      {"not an interpreter line", "%!PS\n", {}},
      {"#! must come first", " #!/bin/sh\n", {}},
      {"too short", "#\n", {}},
      {"empty file", "", {}},
      {"empty first line", "\n#!/bin/sh\n", {}},
      {"unknown interpreter", "#!/usr/bin/frobnicate\n", {}},
      {"case-sensitive lookup", "#!/usr/bin/Python\n", {}},
      {"unicode blank separates words", "#!/usr/bin/env\u3000ruby\n", {"Ruby"}},
      {"no-break space separates words", "#!/usr/bin/ruby\u00a0-w\n", {"Ruby"}},
  };
  for (const auto& c : cases) {
    // Wrapping the expected names in the same variant makes an error message count as a mismatch,
    // even where an empty list is expected.
    EXPECT_EQ(shebang_of(c.file), (std::variant<Names, std::string>(c.expected))) << c.name;
  }
}

// env's options and assignments stand between env and the program it starts,
// and a byte-order mark may stand before "#!".
TEST(GetLanguagesFromShebang, FindsTheProgramBehindEnvAndAByteOrderMark) {
  // In "-iu VAR ruby" the "i" takes nothing and the "u", being last, takes VAR, so ruby is the
  // program. In "A=1 -i ruby" the assignment has ended the options, so "-i" itself stands in the
  // program's place and is unknown. Arguments after the program no longer matter, even with
  // slashes in them.
  const std::vector<ShebangCase> cases{
      {"-S splits the rest", "#!/usr/bin/env -S python3 -u\n", {"Python"}},
      {"-S with the program glued on", "#!/usr/bin/env -Spython3 -u\n", {"Python"}},
      {"-S and a subcommand", "#!/usr/bin/env -S deno run\n", {"TypeScript"}},
      {"options inside the -S string", "#!/usr/bin/env -S -i perl -w\n", {"Pod", "Perl"}},
      {"-u takes a name", "#!/usr/bin/env -u VAR python3\n", {"Python"}},
      {"-u with the name glued on", "#!/usr/bin/env -uVAR ruby\n", {"Ruby"}},
      {"the last option of a cluster takes the next word",
       "#!/usr/bin/env -iu VAR ruby\n",
       {"Ruby"}},
      {"-C takes a folder", "#!/usr/bin/env -C /srv python3\n", {"Python"}},
      {"an assignment holding a slash", "#!/usr/bin/env -i PATH=/x perl -w\n", {"Pod", "Perl"}},
      {"several assignments", "#!/usr/bin/env LC_ALL=C NODE_ENV=dev node\n", {"JavaScript"}},
      {"long options",
       "#!/usr/bin/env --ignore-environment --unset VAR --chdir=/srv python3\n",
       {"Python"}},
      {"--split-string= with its value",
       "#!/usr/bin/env --split-string=node --harmony\n",
       {"JavaScript"}},
      {"-- ends the options", "#!/usr/bin/env -- ruby\n", {"Ruby"}},
      {"- alone means -i", "#!/usr/bin/env - ruby\n", {"Ruby"}},
      {"env under /bin", "#!/bin/env -S python3\n", {"Python"}},
      {"the program as a path", "#!/usr/bin/env /usr/local/bin/python3.11\n", {"Python"}},
      {"slashes in the program's arguments", "#!/usr/bin/env python3 /opt/tools/run\n", {"Python"}},
      {"no options after an assignment", "#!/usr/bin/env A=1 -i ruby\n", {}},
      {"options and no program", "#!/usr/bin/env -i\n", {}},
      {"assignments and no program", "#!/usr/bin/env A=1 B=2\n", {}},
      {"-u without its name", "#!/usr/bin/env -u\n", {}},
      {"no exec search behind env", "#!/usr/bin/env -S sh\nexec tclsh $0 $@\n", {"Shell"}},
      {"env without a path keeps the #!", "#!env python3\n", {}},
      {"byte-order mark", "\xEF\xBB\xBF#!/usr/bin/python3\n", {"Python"}},
      {"byte-order mark and env", "\xEF\xBB\xBF#!/usr/bin/env -S node\n", {"JavaScript"}},
      {"byte-order mark and an sh hand-over", "\xEF\xBB\xBF#!/bin/sh\nexec tclsh $0 $@\n", {"Tcl"}},
      {"only one mark is passed over", "\xEF\xBB\xBF\xEF\xBB\xBF#!/usr/bin/python3\n", {}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"byte-order mark before other text", "\xEF\xBB\xBF%!PS\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shebang_of(c.file), (std::variant<Names, std::string>(c.expected))) << c.name;
  }
}

TEST(GetLanguagesFromShebang, FollowsAnExecHandOverInLinesTwoToFive) {
  const std::vector<ShebangCase> cases{
      {"exec on line 2", "#!/bin/sh\nexec tclsh \"$0\" \"$@\"\n", {"Tcl"}},
      {"exec on line 5",
       "#!/bin/sh\n# the next line restarts using tclsh \\\n\n\nexec tclsh $0 $@\n",
       {"Tcl"}},
      {"exec on line 6 is not seen", "#!/bin/sh\n#\n#\n#\n#\nexec tclsh $0 $@\n", {"Shell"}},
      {"match must lie within one line", "#!/bin/sh\nexec wish \\\n$0 $@\n", {"Shell"}},
      {"only when sh is the first word", "#!/usr/bin/env sh\nexec tclsh $0 $@\n", {"Shell"}},
      {"exec of an unknown tool", "#!/bin/sh\nexec frob \"$0\" \"$@\"\n", {}},
      {"version cut after exec", "#!/bin/sh\nexec python3.11 \"$0\" \"$@\"\n", {"Python"}},
      {"crlf lines", "#!/bin/sh\r\nexec tclsh $0 $@\r\n", {"Tcl"}},
      {"sh alone", "#!/bin/sh", {"Shell"}},
      // The word is Unicode: a mark inside it belongs to the word, so the
      // looked-up name is the whole "tclsh\u0301", which is unknown.
      {"mark is a word character", "#!/bin/sh\nexec tclsh\u0301 $0 $@\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shebang_of(c.file), (std::variant<Names, std::string>(c.expected))) << c.name;
  }
}

TEST(GetLanguagesFromShebang, FailsOnlyOnTheFirstLine) {
  EXPECT_EQ(shebang_of("#!/usr/bin/pyth\xffon\n"),
            (std::variant<Names, std::string>("stream did not contain valid UTF-8")));
  // "\xc3" opens a two-byte character but "\x28" is a plain "(", so this fails before anyone asks
  // whether the line begins with "#!".
  EXPECT_EQ(shebang_of("\xc3\x28\n"),
            (std::variant<Names, std::string>("stream did not contain valid UTF-8")));
  // An unreadable line among lines 2 to 5 is skipped but still counts.
  EXPECT_EQ(shebang_of("#!/bin/sh\n#\n\xff\xfe\nexec tclsh $0 $@\n"),
            (std::variant<Names, std::string>(Names{"Tcl"})));
  EXPECT_EQ(shebang_of("#!/bin/sh\n#\n\xff\n#\n#\nexec tclsh $0 $@\n"),
            (std::variant<Names, std::string>(Names{"Shell"})));
}

// A source that hands out the given chunks, or fails with the given errno.
class ScriptedSource final : public ByteSource {
 public:
  // One call of read uses up one step. A nonzero error makes that call fail, and the bytes of the
  // step are then not handed out.
  struct Step {
    std::string bytes;
    int error = 0;
  };
  explicit ScriptedSource(std::deque<Step> steps) : steps_(std::move(steps)) {}

  std::variant<std::size_t, IoError> read(std::span<char> into) override {
    // With the script used up, every further read returns 0 bytes, which means the end of the
    // input.
    if (steps_.empty()) return std::size_t{0};
    // Moved out first, because pop_front destroys the element.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.error != 0) return io_error_from_errno(step.error);
    // The chunk is copied whole without comparing sizes, so a scripted chunk must fit into the
    // buffer the reader offers.
    std::copy(step.bytes.begin(), step.bytes.end(), into.begin());
    return step.bytes.size();
  }
  // Reports success but brings no used step back; a test with this source must read forwards only.
  std::optional<IoError> rewind() override { return std::nullopt; }

 private:
  std::deque<Step> steps_;
};

TEST(GetLanguagesFromShebang, ReportsAReadErrorOnTheFirstLineAndIgnoresLaterOnes) {
  // The first read fails before any byte has come, so there is no first line to judge and the
  // error itself is the answer.
  ScriptedSource failing_first({{"", EIO}});
  BufferedReader first_reader(failing_first);
  auto failed = get_languages_from_shebang(first_reader);
  ASSERT_TRUE(std::holds_alternative<IoError>(failed));
  EXPECT_EQ(std::get<IoError>(failed).message, "Input/output error (os error 5)");

  ScriptedSource failing_later({{"#!/bin/sh\n#\n"}, {"", EIO}, {"exec tclsh $0 $@\n"}});
  BufferedReader later_reader(failing_later);
  auto result = get_languages_from_shebang(later_reader);
  ASSERT_TRUE(std::holds_alternative<CandidateList>(result));
  // Perl shows that a name may give two languages, so the count is checked along with the entry.
  EXPECT_EQ(std::get<CandidateList>(result).size(), 1u);
  EXPECT_EQ(std::get<CandidateList>(result)[0], "Tcl");
}

TEST(GetLanguagesFromShebang, ReadsOnlyTheFirstLineUnlessTheInterpreterIsSh) {
  MemorySource source("#!/usr/bin/env ruby\nputs 1\n");
  BufferedReader reader(source);
  ASSERT_TRUE(std::holds_alternative<CandidateList>(get_languages_from_shebang(reader)));
  auto rest = reader.read_to_string();
  ASSERT_TRUE(std::holds_alternative<std::string>(rest));
  EXPECT_EQ(std::get<std::string>(rest), "puts 1\n");
}

}  // namespace
}  // namespace langscope
