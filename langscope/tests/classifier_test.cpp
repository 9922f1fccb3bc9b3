/*
 * Checks the built-in token table and the classifier that scores texts with it. A score is the sum
 * of the log probabilities of the kept tokens, with -19.0 for a token the map lacks and minus
 * infinity for a language without a map. The first of several equal scores wins, so a test that
 * must show a win by score does not list the winner first. Most expectations rest on the built-in
 * statistics; the last two tests train tiny maps in memory to get scores that can be worked out by
 * hand.
 */
#include "detectors/classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "detectors/extensions.h"
#include "detectors/interpreters.h"
#include "detectors/token_table.h"
#include "token_training.h"

namespace langscope {
namespace {

using Names = std::vector<std::string_view>;

// The languages the classifier can be asked about, split by whether the
// table must hold a token map for them.
const Names WITH_MAP = {
    "ActionScript",
    "AGS Script",
    "AMPL",
    "AngelScript",
    "ApacheConf",
    "Apex",
    "AsciiDoc",
    "Assembly",
    "Asymptote",
    "BitBake",
    "BlitzBasic",
    "Brainfuck",
    "C",
    "C#",
    "C++",
    "Charity",
    "Clojure",
    "CoffeeScript",
    "Common Lisp",
    "Component Pascal",
    "Cool",
    "Coq",
    "CWeb",
    "D",
    "DirectX 3D File",
    "DTrace",
    "E",
    "Eagle",
    "ECL",
    "ECLiPSe",
    "Eiffel",
    "Erlang",
    "F#",
    "Faust",
    "Filebench WML",
    "Filterscript",
    "FLUX",
    "Formatted",
    "Forth",
    "Fortran",
    "FreeMarker",
    "Frege",
    "G-code",
    "Game Maker Language",
    "GAP",
    "GCC Machine Description",
    "GDScript",
    "Genie",
    "Gerber Image",
    "GLSL",
    "Gnuplot",
    "Gosu",
    "Graph Modeling Language",
    "Hack",
    "HAProxy",
    "HCL",
    "HiveQL",
    "HLSL",
    "HTML",
    "HyPhy",
    "IDL",
    "INI",
    "Jasmin",
    "Java Properties",
    "JavaScript",
    "JSON",
    "JSONiq",
    "KiCad Legacy Layout",
    "KiCad Schematic",
    "Lean",
    "Lex",
    "Limbo",
    "Linker Script",
    "Linux Kernel Module",
    "LiveScript",
    "Logos",
    "LoomScript",
    "LTspice Symbol",
    "Lua",
    "M",
    "M4",
    "M4Sugar",
    "Makefile",
    "Markdown",
    "Mask",
    "Mathematica",
    "MATLAB",
    "MAXScript",
    "Mercury",
    "Microsoft Developer Studio Project",
    "Modelica",
    "Modula-2",
    "Moocode",
    "Motorola 68K Assembly",
    "MQL4",
    "MQL5",
    "MUF",
    "NASL",
    "NCL",
    "Nemerle",
    "NewLisp",
    "Nginx",
    "NL",
    "Nu",
    "Object Data Instance Notation",
    "Objective-C",
    "Objective-C++",
    "Objective-J",
    "ObjectScript",
    "OCaml",
    "Odin",
    "OpenCL",
    "OpenEdge ABL",
    "OpenStep Property List",
    "Parrot Assembly",
    "Parrot Internal Representation",
    "Pascal",
    "Pawn",
    "Perl",
    "PHP",
    "PicoLisp",
    "PLpgSQL",
    "PLSQL",
    "Pod",
    "Pod 6",
    "POV-Ray SDL",
    "PowerBuilder",
    "Proguard",
    "Prolog",
    "Public Key",
    "Puppet",
    "Python",
    "q",
    "QMake",
    "R",
    "Raku",
    "Rascal",
    "Reason",
    "Rebol",
    "Ren'Py",
    "RenderScript",
    "Roff",
    "Roff Manpage",
    "RPC",
    "RPM Spec",
    "Ruby",
    "RUNOFF",
    "Rust",
    "SaltStack",
    "Scala",
    "Scheme",
    "Scilab",
    "ShaderLab",
    "Shell",
    "Slice",
    "Smalltalk",
    "SourcePawn",
    "SQL",
    "SQLPL",
    "SRecode Template",
    "Standard ML",
    "Starlark",
    "SubRip Text",
    "SuperCollider",
    "SWIG",
    "Terra",
    "TeX",
    "Text",
    "TSQL",
    "TSX",
    "Turing",
    "TypeScript",
    "Unity3D Asset",
    "Unix Assembly",
    "V",
    "VBA",
    "Verilog",
    "World of Warcraft Addon Data",
    "X PixMap",
    "xBase",
    "XML",
    "XML Property List",
    "Yacc",
    "YAML",
};

// These languages share an extension or interpreter entry with others, so they can be candidates,
// but they can win only when no candidate has a map. A language that gains a map has to move to
// the list above.
const Names WITHOUT_MAP = {
    "Adblock Filter List",
    "AL",
    "BASIC",
    "Beef",
    "Befunge",
    "Bikeshed",
    "Bluespec BH",
    "BrighterScript",
    "CUE",
    "Cue Sheet",
    "Debian Package Control File",
    "DenizenScript",
    "Ecmarkup",
    "Elixir",
    "Euphoria",
    "Fluent",
    "FreeBasic",
    "Glimmer TS",
    "jq",
    "KerboScript",
    "Kickstart",
    "Kusto",
    "Lean 4",
    "MiniYAML",
    "Mojo",
    "Monkey C",
    "Motoko",
    "Nasal",
    "Nushell",
    "OASv2-json",
    "OASv2-yaml",
    "OASv3-json",
    "OASv3-yaml",
    "Protocol Buffer Text Format",
    "Q#",
    "Qt Script",
    "ReScript",
    "Rez",
    "RouterOS Script",
    "Solidity",
    "STAR",
    "StringTemplate",
    "Sway",
    "Typst",
    "Vim Help File",
    "Vim Script",
    "Visual Basic 6.0",
    "Win32 Message File",
};

TEST(TokenTable, HoldsAMapForExactlyTheLanguagesThatGetOne) {
  for (const auto language : WITH_MAP) EXPECT_TRUE(has_token_map(language)) << language;
  for (const auto language : WITHOUT_MAP) EXPECT_FALSE(has_token_map(language)) << language;
  // The loops check only listed names; the equal size also rules out a map for a language that is
  // on neither list.
  EXPECT_EQ(TOKEN_TABLE.languages.size(), WITH_MAP.size());
}

// Only candidates of an entry with several languages ever reach the
// classifier; together the two lists above must be exactly those.
TEST(TokenTable, ListsCoverEveryLanguageTheClassifierCanBeAskedAbout) {
  // The set compares names by their characters, so a language found in several entries of both
  // tables counts once.
  std::set<std::string_view> reachable;
  for (const auto& entry : EXTENSIONS) {
    if (entry.candidates.size() > 1)
      reachable.insert(entry.candidates.begin(), entry.candidates.end());
  }
  for (const auto& entry : INTERPRETERS) {
    if (entry.candidates.size() > 1)
      reachable.insert(entry.candidates.begin(), entry.candidates.end());
  }
  std::set<std::string_view> listed(WITH_MAP.begin(), WITH_MAP.end());
  listed.insert(WITHOUT_MAP.begin(), WITHOUT_MAP.end());
  EXPECT_EQ(reachable, listed);
  // The lists hold 184 and 48 names, which add up to 232. A name repeated within a list or present
  // in both would make the set smaller, so this also shows that they do not overlap.
  EXPECT_EQ(reachable.size(), 232u);
}

TEST(TokenTable, EachMapIsADistributionOverItsTokens) {
  for (const auto& map : TOKEN_TABLE.languages) {
    // Stops the test at an empty map, which has no distribution to check: its probabilities would
    // add up to 0.
    ASSERT_GT(map.count, 0u) << map.language;
    double total = 0.0;
    // The maps share one array of entries, and each owns the slice of count entries that starts at
    // first. An entry holds an index into the values array, not the value itself.
    for (const auto& entry : TOKEN_TABLE.entries.subspan(map.first, map.count)) {
      const double value = TOKEN_TABLE.values[entry.value];
      // A probability is at most 1, so its logarithm is at most 0.
      EXPECT_LE(value, 0.0) << map.language;
      total += std::exp(value);
    }
    // The tolerance allows for rounding in the stored logarithms and in the sum.
    EXPECT_NEAR(total, 1.0, 1e-9) << map.language;
  }
}

TEST(TokenTable, LooksUpTokensOfAMap) {
  // The most frequent kept tokens of C code are punctuation.
  const auto semicolon = token_log_prob("C", ";");
  ASSERT_TRUE(semicolon.has_value());
  // A natural logarithm above -4.0 means that semicolons make up more than about 1.8% of the kept
  // tokens of C.
  EXPECT_GT(*semicolon, -4.0);
  EXPECT_FALSE(token_log_prob("C", "zqxjvkwq").has_value());
  // Without a map even a very common token has no probability.
  EXPECT_FALSE(token_log_prob("Elixir", ";").has_value());
  // The docstring delimiters of Python leave one kept double quote per run.
  EXPECT_TRUE(token_log_prob("Python", "\"").has_value());
}

TEST(Classify, EqualScoresKeepCandidateOrder) {
  // No kept token of this text is in either map: both score 3 * -19.0.
  const std::string text = "zqxjvkwq qqzzxxjj vvkkwwqq";
  // The tie below depends on these words being unknown to both maps. Stopping here after new
  // training tells a changed table apart from a broken tie rule.
  for (const auto token : {"zqxjvkwq", "qqzzxxjj", "vvkkwwqq"}) {
    ASSERT_FALSE(token_log_prob("Pod", token).has_value());
    ASSERT_FALSE(token_log_prob("Perl", token).has_value());
  }
  EXPECT_EQ(classify(text, Names{"Pod", "Perl"}), "Pod");
  // The same pair in reverse shows that position decides the tie, not the name or the table order.
  EXPECT_EQ(classify(text, Names{"Perl", "Pod"}), "Perl");
  // A text without kept tokens scores 0.0 under every map.
  EXPECT_EQ(classify("", Names{"C++", "C", "Objective-C"}), "C++");
  // The number, the string and the line comment are all dropped, so this text scores 0.0 just like
  // the empty one.
  EXPECT_EQ(classify("42 \"str\" // note", Names{"C", "C++"}), "C");
}

TEST(Classify, ALanguageWithoutAMapNeverBeatsOneWithAMap) {
  EXPECT_EQ(classify("", Names{"Elixir", "Python"}), "Python");
  // Rust scores 3 * -19.0 = -57.0, which is poor but finite, and so still beats the minus infinity
  // of Solidity.
  EXPECT_EQ(classify("zqxjvkwq zqxjvkwq zqxjvkwq", Names{"Solidity", "Rust"}), "Rust");
  // With no map at all every score is minus infinity, and the first wins.
  EXPECT_EQ(classify("defmodule Foo do end", Names{"Elixir", "Euphoria"}), "Elixir");
  // An empty text does not lift a language without a map to 0.0; reversing the order again shows
  // that the first candidate wins.
  EXPECT_EQ(classify("", Names{"Euphoria", "Elixir"}), "Euphoria");
}

TEST(Classify, ReturnsAViewOfTheChosenCandidate) {
  const Names candidates{"Pod", "Perl"};
  const auto chosen = classify("", candidates);
  // Compares addresses, not characters: the result must point at the candidate's own text, so it
  // stays valid for as long as that text does.
  EXPECT_EQ(chosen.data(), candidates[0].data());
}

TEST(Classify, TellsApartLanguagesBySampleTokens) {
  // The quoted string is dropped as a literal, so words and signs such as "my", "$" and "@" have
  // to tell Perl from Pod.
  const std::string perl = "use strict;\nmy $name = shift @ARGV;\nprint \"hi $name\\n\";\n";
  EXPECT_EQ(classify(perl, Names{"Pod", "Perl"}), "Perl");
  const std::string pod = "=head1 NAME\n\nFoo - does things\n\n=head2 SYNOPSIS\n\n=cut\n";
  EXPECT_EQ(classify(pod, Names{"Perl", "Pod"}), "Pod");
  // The tokenizer takes the "#include" line for a line comment, so only the lines after it count
  // towards C++.
  const std::string cpp =
      "#include <vector>\nnamespace app {\ntemplate <typename T>\nclass Box {\n public:\n"
      "  std::vector<T> items;\n  void add(const T& item) { items.push_back(item); }\n};\n}\n";
  EXPECT_EQ(classify(cpp, Names{"C", "C++", "Objective-C"}), "C++");
}

// Maps trained in memory make the token rules observable without the
// statistics: "A" knows no token, "B" knows one token with probability 1.
training::Model one_token_model(const std::string& token) {
  // A count of 1 out of a total of 1 is probability 1, so its logarithm is 0.0. Each model thus
  // accepts its own token at no cost and pays -19.0 for any other.
  training::Model model;
  model["A"].tokens["unrelated"] = 1;
  model["A"].total = 1;
  model["B"].tokens[token] = 1;
  model["B"].total = 1;
  return model;
}

TEST(Classify, CountsKeptTokensOfAtMost32Bytes) {
  // Exactly at the limit, which is_kept still accepts. If the token were dropped, both scores
  // would be 0.0 and "A" would win.
  const std::string at_limit(MAX_TOKEN_BYTES, 'a');
  const auto model = one_token_model(at_limit);
  const training::TrainedMaps maps(model);
  // "B" scores 0.0 and "A" -19.0 for the 32-byte identifier.
  EXPECT_EQ(classify_with(maps, at_limit, Names{"A", "B"}), "B");

  // The model does know this token, so "B" would win if it were counted, or if the text and the
  // trained token were both cut to 32 bytes.
  const std::string too_long(40, 'a');
  const auto long_model = one_token_model(too_long);
  const training::TrainedMaps long_maps(long_model);
  // The 40-byte identifier is dropped: both score 0.0 and the first wins.
  EXPECT_EQ(classify_with(long_maps, too_long, Names{"A", "B"}), "A");
}

TEST(Classify, CountsEveryOccurrenceAndOnlyIdentifiersAndPunctuation) {
  const auto model = one_token_model("x");
  const training::TrainedMaps maps(model);
  // Numbers, strings and comments are not kept, whatever their text.
  EXPECT_EQ(classify_with(maps, "1 \"x\" # x", Names{"A", "B"}), "A");
  // "A" pays -19.0 for every "x", "B" once for "unrelated": one "x" ties
  // (the first candidate wins), two make "B" win.
  EXPECT_EQ(classify_with(maps, "unrelated x", Names{"A", "B"}), "A");
  // "A" scores 2 * -19.0 = -38.0 and "B" -19.0. If repeated tokens counted once, the scores would
  // tie and "A" would win.
  EXPECT_EQ(classify_with(maps, "unrelated x x", Names{"A", "B"}), "B");
}

}  // namespace
}  // namespace langscope
