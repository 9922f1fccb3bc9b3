/*
 * Checks how an extension's candidate languages are narrowed by content, and the pattern searches
 * beneath that. The table cases run through run_cases and heuristics_for, which fetches the
 * candidates listed for the extension and hands them with the text to
 * get_languages_from_heuristics. The PatternMatches tests skip the rules and build Pattern objects
 * on entries of HEURISTIC_EXPRESSIONS, to see what one search answers, also when it gives up. The
 * last of them compares each expression with PlainSearch, a direct PCRE2 search of the same text.
 * Tests share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Must stand before pcre2.h: the header uses it to decide what the unsuffixed pcre2_ names mean.
// Width 8 makes them search bytes, which is what the texts here hold.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "detectors/heuristics.h"

namespace langscope {
namespace {

using Names = std::vector<std::string>;

// Without narrowed the candidates come from the extension table, and an extension the table lacks
// leaves them empty. A given narrowed replaces the table's list, as when an earlier step has
// already ruled some languages out.
Names heuristics_for(std::string_view extension, std::string_view text,
                     std::optional<Names> narrowed = std::nullopt) {
  std::vector<std::string_view> candidates;
  if (narrowed) {
    // The views point into the strings of narrowed, which is taken by value and so outlives the
    // call below.
    candidates.assign(narrowed->begin(), narrowed->end());
  } else if (auto listed = lookup_extension(extension)) {
    candidates.assign(listed->begin(), listed->end());
  }
  const CandidateList picked = get_languages_from_heuristics(extension, candidates, text);
  // Copying into owned strings lets a result be compared with a plain list of names after the
  // candidates are gone.
  return Names(picked.begin(), picked.end());
}

// The texts are string literals, so holding views of them is enough. The order in expected counts,
// and an empty list means that no rule decided.
struct HeuristicCase {
  std::string_view name;
  std::string_view extension;
  std::string_view text;
  Names expected;
};

void run_cases(const std::vector<HeuristicCase>& cases) {
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so one wrong case does not hide those after it; the case name
    // tells which text failed.
    EXPECT_EQ(heuristics_for(c.extension, c.text), c.expected) << c.extension << ": " << c.name;
  }
}

// The last text has none of the marks of the other two languages, yet gets an answer: for ".h" the
// rule without a pattern turns "nothing found" into C.
TEST(GetLanguagesFromHeuristics, TellsCHeadersApart) {
  run_cases({
      {"objective-c interface",
       ".h",
       R"(#import <Foundation/Foundation.h>

@interface Greeter : NSObject
- (void)greet;
@end
)",
       {"Objective-C"}},
      {"c++ standard header",
       ".h",
       R"(#pragma once
#include <vector>

int sum(const std::vector<int>& values);
)",
       {"C++"}},
      {"c++ class in a namespace",
       ".h",
       R"(#ifndef SHAPES_H
#define SHAPES_H
namespace shapes {
class Circle {
 public:
  double area() const;
};
}
#endif
)",
       {"C++"}},
      {"plain c falls through to the rule without a pattern",
       ".h",
       R"(#ifndef LIST_H
#define LIST_H
#include <stddef.h>

struct list { struct list *next; void *value; };
size_t list_length(const struct list *l);
#endif
)",
       {"C"}},
  });
}

TEST(GetLanguagesFromHeuristics, SkipsRulesForLanguagesAlreadyRuledOut) {
  // One text, two answers: with all candidates of ".h" it is Objective-C, but once only C++ and C
  // are left that rule is passed over and the search goes on down to C. The template line then
  // shows that the C++ rule still works on the shortened list.
  const std::string_view objc = "@interface Greeter : NSObject\n@end\n";
  EXPECT_EQ(heuristics_for(".h", objc), Names{"Objective-C"});
  EXPECT_EQ(heuristics_for(".h", objc, Names{"C++", "C"}), Names{"C"});
  EXPECT_EQ(heuristics_for(".h", "template <typename T> T id(T v);\n", Names{"C++", "C"}),
            Names{"C++"});
  // No rule names only languages among these candidates.
  EXPECT_EQ(heuristics_for(".rs", "fn main() {}\n", Names{"RenderScript", "XML"}), Names{});
}

// In contrast to ".h", this extension has no rule that catches the rest: "x = 1" gives an empty
// list, which leaves the choice to a later step.
TEST(GetLanguagesFromHeuristics, TellsTheSevenLanguagesOfDotMApart) {
  run_cases({
      {"objective-c implementation",
       ".m",
       R"(#import "Greeter.h"

@implementation Greeter
- (void)greet { NSLog(@"hi"); }
@end
)",
       {"Objective-C"}},
      {"mercury module",
       ".m",
       R"(:- module hello.
:- interface.
:- import_module io.
:- pred main(io::di, io::uo) is det.
)",
       {"Mercury"}},
      {"matlab function",
       ".m",
       R"(% SQUARE  Square a number.
function y = square(x)
  y = x .^ 2;
end
)",
       {"MATLAB"}},
      {"mathematica comment",
       ".m",
       R"(f[x_] := x^2 (* square *)
Plot[f[x], {x, 0, 1}] (* draw it *)
)",
       {"Mathematica"}},
      {"m routine",
       ".m",
       R"(HELLO ; greet the user
 ; entry point
 WRITE "Hello",!
 QUIT
)",
       {"M"}},
      {"limbo module",
       ".m",
       R"(Hello: module
{
	init: fn(ctxt: ref Draw->Context, argv: list of string);
};
)",
       {"Limbo"}},
      {"none of them", ".m", "x = 1\n", {}},
  });
}

// The Prolog rule is asked before the Perl one, so "use strict;" does not save a text that holds a
// clause. Its "[^#]*" runs across line ends but stops at a "#": in "# smiley :-)" no line start
// reaches the ":-" without crossing the "#", and Perl remains.
TEST(GetLanguagesFromHeuristics, TellsPrologPerlAndRakuApart) {
  run_cases({
      {"prolog wins even with use strict",
       ".pl",
       R"(use strict;
parent(tom, bob).
grandparent(X, Z) :- parent(X, Y), parent(Y, Z).
)",
       {"Prolog"}},
      {"perl",
       ".pl",
       R"(use strict;
use warnings;

my $name = shift // 'world';
print "Hello, $name\n";
)",
       {"Perl"}},
      {"a :- after a # is no prolog",
       ".pl",
       R"(#!/usr/bin/perl
use strict;
# smiley :-)
print "ok\n";
)",
       {"Perl"}},
      {"raku",
       ".pl",
       R"(use v6;
class Point { has $.x; has $.y; }
say Point.new(x => 1, y => 2);
)",
       {"Raku"}},
  });
}

TEST(GetLanguagesFromHeuristics, TellsRoffAssemblyAndMaxscriptApartInDotMs) {
  run_cases({
      {"roff request",
       ".ms",
       R"(.TL
A Short Paper
.AU
A. Author
.PP
Some text.
)",
       {"Roff"}},
      {"unix assembly",
       ".ms",
       R"(	.globl	main
main:
	movl	$0, %eax
	ret
)",
       {"Unix Assembly"}},
      {"a /* rules out assembly",
       ".ms",
       R"(/* make a box */
.globl
b = box length:10 width:10 height:10
)",
       {"MAXScript"}},
      {"maxscript",
       ".ms",
       R"(-- rollout
rollout hello "Hello"
(
  button btn "Press"
)
createDialog hello
)",
       {"MAXScript"}},
  });
}

// A text made only of a comment matches no rule and gives an empty list. The last case has no line
// feed at all, so "fn main" is at a line start only if a carriage return ends a line too.
TEST(GetLanguagesFromHeuristics, TellsRustRenderscriptAndXmlApart) {
  run_cases({
      {"rust", ".rs", "fn main() {}\n", {"Rust"}},
      {"rust use", ".rs", "use std::io;\n\nfn main() {\n    println!(\"hi\");\n}\n", {"Rust"}},
      {"renderscript",
       ".rs",
       R"(#pragma version(1)
#pragma rs java_package_name(com.example.blur)

uchar4 __attribute__((kernel)) invert(uchar4 in) { return ~in; }
)",
       {"RenderScript"}},
      {"xml", ".rs", "<?xml version=\"1.0\"?>\n<resources/>\n", {"XML"}},
      {"nothing matches", ".rs", "// only a comment\n", {}},
      // "^" also matches after a lone carriage return.
      {"line start after a lone carriage return",
       ".rs",
       "// old mac file\rfn main() {}\r",
       {"Rust"}},
  });
}

// These extensions answer even when no telling mark is found. The ".mod" case shows that one rule
// may name several languages, and that the list keeps the rule's order.
TEST(GetLanguagesFromHeuristics, DecidesMarkdownAndJsonByDefault) {
  run_cases({
      {"empty text is markdown", ".md", "", {"Markdown"}},
      {"heading", ".md", "# Title\n\nSome *text*.\n", {"Markdown"}},
      {"gcc machine description",
       ".md",
       R"(;; Machine description for a small CPU.
;; Copyright notice.

(define_insn "addsi3"
  [(set (match_operand:SI 0 "register_operand" "=r")
	(plus:SI (match_operand:SI 1 "register_operand" "r")
		 (match_operand:SI 2 "register_operand" "r")))]
  ""
  "add %0,%1,%2")
)",
       {"GCC Machine Description"}},
      {"plain json", ".json", "{\n  \"name\": \"twinpane\",\n  \"private\": true\n}\n", {"JSON"}},
      {"openapi 3", ".json", "{\n  \"openapi\": \"3.0.3\",\n  \"info\": {}\n}\n", {"OASv3-json"}},
      {"swagger 2", ".json", "{\n  \"swagger\": \"2.0\",\n  \"paths\": {}\n}\n", {"OASv2-json"}},
      {"both languages of the .mod fallback",
       ".mod",
       "param n := 3;\n",
       {"Linux Kernel Module", "AMPL"}},
  });
}

// The two lines reach the same empty list by different ways: ".cgi" has candidates but no rules,
// while ".unknown" has no candidates either. The interpreter line in the first text plays no part
// at this step.
TEST(GetLanguagesFromHeuristics, KnowsNothingAboutExtensionsWithoutRules) {
  EXPECT_EQ(heuristics_for(".cgi", "#!/usr/bin/perl\nuse strict;\n"), Names{});
  EXPECT_EQ(heuristics_for(".unknown", "anything"), Names{});
}

// Adds whole units only, so the text may end short of size but never beyond it: "public\n" with
// 700 gives exactly 100 lines, and with the default 7314 lines, or 51198 bytes. The unit must not
// be empty, or the loop would never end.
std::string repeated(std::string_view unit, std::size_t size = 51200) {
  std::string text;
  while (text.size() + unit.size() <= size) text += unit;
  return text;
}

// Rules like "^\s*(?:package...)" retried at every one of 51200 blank lines
// used to run for minutes; the line starts inside a run of blank lines that
// an attempt already covered are now refused at once.
TEST(GetLanguagesFromHeuristics, BlankLinesNoLongerStallTheActionScriptRule) {
  EXPECT_EQ(heuristics_for(".as", repeated("\n")), Names{});
  // Refusing the later line starts must not lose a match: the attempt from the first blank line
  // has to run through the whole stretch and still reach "package".
  EXPECT_EQ(heuristics_for(".as", repeated("\n") + "package com.example {\n"),
            Names{"ActionScript"});
  EXPECT_EQ(heuristics_for(".as", "\n\n\npackage com.example {\n}\n"), Names{"ActionScript"});
}

// "^[^#]*:-" (Prolog) rescans to the next "#" from every line start: a long
// Perl file with few comments took seconds.
TEST(GetLanguagesFromHeuristics, LongPerlFileWithoutCommentsIsStillPerl) {
  // There is no "#" and no ":-" anywhere, so an attempt of the Prolog rule finds nothing to stop
  // it before the end of the text.
  const std::string perl =
      "use strict;\n" +
      repeated("my $total = $self->{count} + Local::Util::width($item);\nprint \"$total\\n\";\n",
               51000);
  EXPECT_EQ(heuristics_for(".pl", perl), Names{"Perl"});
}

// The same rule used to run out of work before reaching a clause that
// follows the first "#" of a long file, rescanning up to that "#" from every
// line start before it.
TEST(GetLanguagesFromHeuristics, PrologClauseAfterALongStretchWithoutHashIsFound) {
  // 2777 clause lines, 49986 bytes, come before the first "#". Only the line after that "#" can
  // match, so the search must get through all the failing starts and still have work left.
  const std::string prolog = repeated("parent(tom, bob).\n", 50000) +
                             "% parents, # of them\n"
                             "grandparent(X, Z) :- parent(X, Y), parent(Y, Z).\n";
  EXPECT_EQ(heuristics_for(".pl", prolog), Names{"Prolog"});
}

// The ActionScript rule's "(?:(?:public|...)\s+)*" runs across line ends,
// so every line of "public" lines rereads all the lines after it.
TEST(PatternMatches, ASearchThatRunsOutOfWorkIsFalseForBothKinds) {
  // Finding the expression by its text keeps the test right when the table is reordered. The
  // assertion that follows must come before the subtraction, since the end iterator would give an
  // index outside the table.
  const auto actionscript = std::ranges::find_if(
      HEURISTIC_EXPRESSIONS, [](std::string_view e) { return e.starts_with("^\\s*(?:package"); });
  ASSERT_NE(actionscript, HEURISTIC_EXPRESSIONS.end());
  const auto index = static_cast<std::uint16_t>(actionscript - HEURISTIC_EXPRESSIONS.begin());
  const Pattern positive{PatternKind::Positive, index, nullptr, 0};
  const Pattern negative{PatternKind::Negative, index, nullptr, 0};

  // 100 lines are few enough for the search to finish. It knows there is no match, so the two
  // kinds give opposite answers.
  const std::string few_lines = repeated("public\n", 700);
  EXPECT_FALSE(positive.matches(few_lines));
  EXPECT_TRUE(negative.matches(few_lines));

  // With 7314 lines the search gives up without knowing. Answering false for both kinds keeps an
  // undecided search from fulfilling a rule, which a simple negation would do for the negative
  // kind.
  const std::string many_lines = repeated("public\n");
  EXPECT_FALSE(positive.matches(many_lines));
  EXPECT_FALSE(negative.matches(many_lines));
}

// A lazy "(?:.|[\r\n])*?" keeps a backtracking point for each character it
// walks; a long block comment must still match within the search's limits.
TEST(PatternMatches, LongBlockCommentStillMatches) {
  const auto javascript = std::ranges::find_if(HEURISTIC_EXPRESSIONS, [](std::string_view e) {
    return e.ends_with("\\/\\*(?:.|[\\r\\n])*?\\*\\/");
  });
  ASSERT_NE(javascript, HEURISTIC_EXPRESSIONS.end());
  const auto index = static_cast<std::uint16_t>(javascript - HEURISTIC_EXPRESSIONS.begin());
  const Pattern positive{PatternKind::Positive, index, nullptr, 0};

  const std::string comment = "/*" + repeated("comment text\n", 20000) + "*/\n";
  EXPECT_TRUE(positive.matches(comment));
  EXPECT_EQ(heuristics_for(".es", comment), Names{"JavaScript"});
}

// The expression as written, searched without callouts or work budget.
class PlainSearch {
 public:
  explicit PlainSearch(std::string_view expression) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // Together with PCRE2_MULTILINE this lets "^" match after "\n", "\r" and "\r\n". Without it
    // the default built into the library would decide, and the comparison could differ for that
    // reason alone.
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                          PCRE2_MULTILINE, &error, &offset, context);
    pcre2_compile_context_free(context);
    // Room for one pair of offsets is enough, as only the return value is used. PCRE2 returns 0
    // when a match has more groups than fit, which is why matches() accepts 0 as well; negative
    // values are "no match" and errors.
    data_ = pcre2_match_data_create(1, nullptr);
  }
  ~PlainSearch() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  // The object owns both handles and frees them at its end, so a copy would free them twice.
  PlainSearch(const PlainSearch&) = delete;
  PlainSearch& operator=(const PlainSearch&) = delete;

  // Although const, each call writes into the match data behind data_, so one object must not
  // search in two threads at once.
  bool matches(std::string_view text) const {
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_,
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// Pieces to build short texts that an expression may match: its words, its
// other characters, and line ends of every kind.
std::vector<std::string> pieces_of(std::string_view expression) {
  std::vector<std::string> pieces = {"\n", "\r", "\r\n", " ", "\t", "#"};
  std::string word;
  for (char c : expression) {
    // The cast is needed because isalnum is undefined for negative char values. Escapes are not
    // understood: "^\s*fn" yields "^", "\", "s", "*" and "fn".
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    // The finished word goes in before the character that ended it, and the exchange leaves word
    // empty for the next one.
    if (!word.empty()) pieces.push_back(std::exchange(word, {}));
    pieces.emplace_back(1, c);
  }
  // A word at the very end has no character after it to push it in the loop.
  if (!word.empty()) pieces.push_back(word);
  return pieces;
}

// The searches place their own callouts, and refuse at once an attempt at a
// line start inside a run that an earlier attempt already tried; neither may
// change what matches. Short random texts stay far below the work budget.
TEST(PatternMatches, AnswersAsThePlainExpressionDoes) {
  // The fixed seed gives the same texts in each run, so a difference that was found once can be
  // found again.
  std::mt19937 random(20261215);
  std::size_t expressions_matched = 0;
  for (std::size_t index = 0; index < HEURISTIC_EXPRESSIONS.size(); ++index) {
    const std::string_view expression = HEURISTIC_EXPRESSIONS[index];
    const PlainSearch plain(expression);
    const Pattern positive{PatternKind::Positive, static_cast<std::uint16_t>(index), nullptr, 0};
    const Pattern negative{PatternKind::Negative, static_cast<std::uint16_t>(index), nullptr, 0};
    const auto pieces = pieces_of(expression);
    // Both bounds are included, hence the minus one. The six fixed pieces mean the list is never
    // empty.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 24);
    bool matched = false;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      // The number of pieces is drawn once per text, from 1 to 24.
      for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
      const bool expected = plain.matches(text);
      matched = matched || expected;
      ASSERT_EQ(positive.matches(text), expected) << expression << " on \"" << text << "\"";
      // An exact opposite can be asked for only because these texts stay within the budget; a
      // search that gave up would be false for both kinds.
      ASSERT_EQ(negative.matches(text), !expected) << expression << " on \"" << text << "\"";
    }
    if (matched) ++expressions_matched;
  }
  // Texts that never match would test nothing.
  EXPECT_GT(expressions_matched, HEURISTIC_EXPRESSIONS.size() / 2);
}

}  // namespace
}  // namespace langscope
