/*
 * Checks the static language tables against fixed counts, against each other and through the
 * functions that search them. Entry counts and list lengths catch a lost or added row, while the
 * sorting and registration tests cover the order and the names that lookups depend on. The rule
 * tests walk pattern trees with collect, which records the expression numbers used and a compact
 * text of the nesting. The tests only read the tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "detectors/extensions.h"
#include "detectors/heuristics.h"
#include "detectors/interpreters.h"
#include "langscope/langscope.h"

namespace langscope {
namespace {

// Copies the list into owned strings, so that comparing two results checks the order as well as
// the names.
std::vector<std::string> names_of(CandidateList list) {
  return {list.begin(), list.end()};
}

bool is_registered(std::string_view name) {
  return std::holds_alternative<Language>(Language::try_from(name));
}

// Strictly less between neighbours rejects a duplicate key as well as a misplaced one. Counting
// from 1 lets a table of zero or one entry pass without a comparison. Entry is deduced only from
// an argument that is already a span of const entries.
template <typename Entry, typename KeyOf>
void expect_strictly_sorted(std::span<const Entry> table, KeyOf key_of) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(key_of(table[i - 1]), key_of(table[i])) << "at " << i;
  }
}

TEST(LanguageTables, HoldEveryEntry) {
  EXPECT_EQ(LANGUAGE_INFO.size(), 719u);
  EXPECT_EQ(FILENAMES.size(), 361u);
  EXPECT_EQ(std::ranges::count_if(FILENAMES, [](auto& e) { return e.file_name.starts_with('.'); }),
            117);
  EXPECT_EQ(EXTENSIONS.size(), 1355u);
  // Counts the compound keys: ".blade.php" holds two dots and is counted, ".rs" holds one and is
  // not.
  EXPECT_EQ(std::ranges::count_if(EXTENSIONS,
                                  [](auto& e) { return std::ranges::count(e.extension, '.') > 1; }),
            35);
  EXPECT_EQ(INTERPRETERS.size(), 150u);
}

TEST(LanguageTables, CandidateListsHaveTheirLengths) {
  std::map<std::size_t, int> extensions_by_length;
  for (const auto& e : EXTENSIONS) ++extensions_by_length[e.candidates.size()];
  // Maps a list length to the number of keys that have it. The counts add up to the 1355
  // extensions, so a second candidate given to a single-language extension moves one key from 1 to
  // 2 and fails here, though the total stays the same.
  const std::map<std::size_t, int> expected_extensions{{1, 1204}, {2, 110}, {3, 22}, {4, 13},
                                                       {5, 2},    {6, 2},   {7, 1},  {12, 1}};
  EXPECT_EQ(extensions_by_length, expected_extensions);
  EXPECT_EQ(lookup_extension(".inc")->size(), 12u);

  std::map<std::size_t, int> interpreters_by_length;
  for (const auto& e : INTERPRETERS) ++interpreters_by_length[e.candidates.size()];
  EXPECT_EQ(interpreters_by_length, (std::map<std::size_t, int>{{1, 145}, {2, 5}}));
}

TEST(LanguageTables, AreSortedWithoutDuplicatesSoThatBinarySearchFindsEveryKey) {
  expect_strictly_sorted(LANGUAGE_INFO, [](auto& e) { return e.name; });
  expect_strictly_sorted(FILENAMES, [](auto& e) { return e.file_name; });
  expect_strictly_sorted(EXTENSIONS, [](auto& e) { return e.extension; });
  expect_strictly_sorted(INTERPRETERS, [](auto& e) { return e.interpreter; });
  expect_strictly_sorted(DISAMBIGUATIONS, [](auto& e) { return e.extension; });
  // Order alone does not show that a key can be found, so the keys also go through their own
  // lookups. Only the file name check compares the language returned as well.
  for (const auto& e : LANGUAGE_INFO) EXPECT_TRUE(is_registered(e.name)) << e.name;
  for (const auto& e : FILENAMES) EXPECT_EQ(lookup_filename(e.file_name), e.language);
  for (const auto& e : EXTENSIONS) EXPECT_TRUE(lookup_extension(e.extension)) << e.extension;
  for (const auto& e : INTERPRETERS)
    EXPECT_TRUE(lookup_interpreter(e.interpreter)) << e.interpreter;
}

TEST(LanguageTables, LanguageNamesAreShortAsciiDisplayNames) {
  for (const auto& language : LANGUAGE_INFO) {
    EXPECT_LE(language.name.size(), 34u) << language.name;
    for (char c : language.name) {
      // A byte outside ASCII fits none of the ranges, whether char is signed or not. The
      // punctuation is needed by names such as "C++", "Ren'Py" and "Graphviz (DOT)".
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view(" +#*-.'()").find(c) != std::string_view::npos;
      EXPECT_TRUE(allowed) << language.name;
    }
  }
}

// The other tables refer to languages by name, so a misspelled one still compiles. This ties the
// names back to what Language::try_from accepts.
TEST(LanguageTables, EveryNamedLanguageIsRegistered) {
  for (const auto& e : FILENAMES) EXPECT_TRUE(is_registered(e.language)) << e.file_name;
  for (const auto& e : EXTENSIONS) {
    for (auto language : e.candidates) EXPECT_TRUE(is_registered(language)) << e.extension;
  }
  for (const auto& e : INTERPRETERS) {
    for (auto language : e.candidates) EXPECT_TRUE(is_registered(language)) << e.interpreter;
  }
  for (const auto& d : DISAMBIGUATIONS) {
    for (const auto& rule : d.rules) {
      for (auto language : rule.languages) EXPECT_TRUE(is_registered(language)) << d.extension;
    }
  }
}

TEST(LanguageTables, ExtensionKeysBeginWithADotAndHoldNoCapital) {
  for (const auto& e : EXTENSIONS) {
    EXPECT_TRUE(e.extension.starts_with('.')) << e.extension;
    // get_extension maps "main.RS" to ".rs" while lookup_extension finds nothing for ".RS", so the
    // keys have to be in lower case.
    EXPECT_TRUE(std::ranges::none_of(e.extension, [](char c) { return c >= 'A' && c <= 'Z'; }))
        << e.extension;
    EXPECT_LE(e.extension.size(), MAX_EXTENSION_LENGTH);
  }
}

// Candidate order is part of the data and is not alphabetical: for ".h", "C++" comes before "C".
// Sorting a list would fail here.
TEST(LanguageTables, CandidatesKeepTableOrder) {
  EXPECT_EQ(names_of(*lookup_extension(".h")),
            (std::vector<std::string>{"C++", "C", "Objective-C"}));
  EXPECT_EQ(names_of(*lookup_extension(".m")),
            (std::vector<std::string>{"MUF", "Mathematica", "M", "Objective-C", "MATLAB", "Limbo",
                                      "Mercury"}));
  EXPECT_EQ(names_of(*lookup_extension(".rs")),
            (std::vector<std::string>{"Rust", "RenderScript", "XML"}));
  EXPECT_EQ(names_of(*lookup_interpreter("perl")), (std::vector<std::string>{"Pod", "Perl"}));
  EXPECT_EQ(names_of(*lookup_interpreter("python")), (std::vector<std::string>{"Python"}));
}

TEST(LanguageTables, LookupsAreExactAndCaseSensitive) {
  EXPECT_EQ(lookup_filename(".bashrc"), "Shell");
  EXPECT_EQ(lookup_filename("Makefile"), "Makefile");
  EXPECT_EQ(lookup_filename("makefile"), "Makefile");
  EXPECT_EQ(lookup_filename("GNUmakefile"), "Makefile");
  EXPECT_EQ(lookup_filename("MAKEFILE"), std::nullopt);
  EXPECT_EQ(lookup_filename("CMakeLists.txt"), "CMake");
  EXPECT_EQ(lookup_extension(".RS"), std::nullopt);
  EXPECT_EQ(lookup_extension("rs"), std::nullopt);
  EXPECT_EQ(lookup_interpreter("Python"), std::nullopt);
}

TEST(LanguageTryFrom, FindsExactNamesOnly) {
  auto rust = Language::try_from("Rust");
  ASSERT_TRUE(std::holds_alternative<Language>(rust));
  EXPECT_EQ(std::get<Language>(rust).name, "Rust");
  // Near misses: wrong case, a trailing space, empty text and a prefix of "C++".
  for (std::string_view name : {"rust", "Rust ", "", "C+"}) {
    auto missing = Language::try_from(name);
    // ASSERT ends the test before std::get, which throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<LanguageNotFound>(missing)) << name;
    EXPECT_EQ(std::get<LanguageNotFound>(missing).message, "Language not found");
  }
  EXPECT_TRUE(is_registered("Graphviz (DOT)"));
  EXPECT_TRUE(is_registered("Ren'Py"));
}

// A longer key wins over a shorter one: "index.antlers.html" gives ".antlers.html", not ".html".
// An unknown long suffix falls back, so "a.backup.py" gives ".py". A dot at the very start opens
// no extension: ".py" gives nothing, and "..py" matches from its second dot.
TEST(GetExtension, FindsTheLongestKnownSuffixAtADot) {
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
      {"main.RS", ".rs"},
      {"Main.Java", ".java"},
      {"main.rs", ".rs"},
      {"README", std::nullopt},
      {".bashrc", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"notes.", std::nullopt},
      {".py", std::nullopt},
      {"..py", ".py"},
      {"index.antlers.html", ".antlers.html"},
      {"view.blade.php", ".blade.php"},
      {"VIEW.BLADE.PHP", ".blade.php"},
      {"a.backup.py", ".py"},
      {"x.tar.unknown", std::nullopt},
      {"build.gradle.kts", ".gradle.kts"},
      {"é.PY", ".py"},
      {"naïve.rs", ".rs"},
      // Longer than any key: only the tail can match.
      {"a-rather-long-file-name-without-any-dot-near-the-end.sublime-completions",
       ".sublime-completions"},
      {"x.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(get_extension(name), expected) << name;
}

TEST(GetExtension, ReturnsTheTablesOwnKey) {
  const auto key = get_extension("MAIN.RS");
  ASSERT_TRUE(key);
  const auto entry = std::ranges::find_if(EXTENSIONS, [](auto& e) { return e.extension == ".rs"; });
  // Comparing addresses shows that the result points into the table and not into the name passed
  // in, so it does not depend on that name's lifetime.
  EXPECT_EQ(key->data(), entry->extension.data());
}

TEST(Disambiguations, HoldEveryRuleList) {
  EXPECT_EQ(DISAMBIGUATIONS.size(), 129u);
  std::size_t rules = 0;
  // A rule list shared by several extensions is counted once for each of them.
  for (const auto& d : DISAMBIGUATIONS) rules += d.rules.size();
  EXPECT_EQ(rules, 317u);
  EXPECT_EQ(HEURISTIC_EXPRESSIONS.size(), 265u);
  // A set drops repeats, so an expression stored twice would leave fewer than 265.
  EXPECT_EQ(
      std::set<std::string_view>(HEURISTIC_EXPRESSIONS.begin(), HEURISTIC_EXPRESSIONS.end()).size(),
      265u);
}

// Searches linearly, so it does not rely on the table's order. It returns a reference to the
// table's own entry, which lets tests compare the addresses of rule lists. The extension must have
// an entry.
const Disambiguation& disambiguation(std::string_view extension) {
  auto it = std::ranges::find_if(DISAMBIGUATIONS,
                                 [&](const Disambiguation& d) { return d.extension == extension; });
  EXPECT_NE(it, DISAMBIGUATIONS.end()) << extension;
  return *it;
}

TEST(Disambiguations, RuleLanguagesAreCandidatesOfTheirExtension) {
  int several_languages = 0;
  for (const auto& d : DISAMBIGUATIONS) {
    const auto candidates = lookup_extension(d.extension);
    ASSERT_TRUE(candidates) << d.extension;
    for (const auto& rule : d.rules) {
      // rule_shapes takes the first language of a rule, so no list may be empty.
      EXPECT_FALSE(rule.languages.empty()) << d.extension;
      if (rule.languages.size() > 1) ++several_languages;
      for (auto language : rule.languages) {
        EXPECT_NE(std::ranges::find(*candidates, language), candidates->end())
            << d.extension << " " << language;
      }
    }
  }
  // A single rule names more than one language, and the next check shows that it is the last one
  // of ".mod".
  EXPECT_EQ(several_languages, 1);
  EXPECT_EQ(names_of(disambiguation(".mod").rules.back().languages),
            (std::vector<std::string>{"Linux Kernel Module", "AMPL"}));
}

// Walks a pattern tree and collects which expressions and group shapes it uses.
void collect(const Pattern& p, std::set<std::uint16_t>& expressions, std::string& shape) {
  // A leaf adds one letter and a group wraps its parts in their stored order, so AllOf over a
  // negative and then a positive gives "all(nm)".
  switch (p.kind) {
    case PatternKind::Positive:
      expressions.insert(p.expression);
      shape += 'm';
      return;
    case PatternKind::Negative:
      expressions.insert(p.expression);
      shape += 'n';
      return;
    case PatternKind::AllOf:
    case PatternKind::AnyOf:
      shape += p.kind == PatternKind::AllOf ? "all(" : "any(";
      for (const auto& part : p.sub_patterns()) collect(part, expressions, shape);
      shape += ')';
      return;
  }
}

std::vector<std::string> rule_shapes(std::string_view extension) {
  std::vector<std::string> shapes;
  std::set<std::uint16_t> unused;
  for (const auto& rule : disambiguation(extension).rules) {
    std::string shape(rule.languages.front());
    shape += ':';
    // A rule without a pattern stops at the colon, as in "C:".
    if (rule.pattern) collect(*rule.pattern, unused, shape);
    shapes.push_back(shape);
  }
  return shapes;
}

TEST(Disambiguations, KeepRuleOrderAndNesting) {
  EXPECT_EQ(rule_shapes(".h"),
            (std::vector<std::string>{"Objective-C:m", "C++:any(mmmmmmmm)", "C:", "C:"}));
  // Letters and group names run together: "all(many(" is an "m" followed by an "any(" group, both
  // inside "all(".
  EXPECT_EQ(rule_shapes(".bas"),
            (std::vector<std::string>{"FreeBasic:m", "BASIC:m", "VBA:all(many(mmmmmmmmmm))",
                                      "Visual Basic 6.0:m"}));
  EXPECT_EQ(rule_shapes(".ms"),
            (std::vector<std::string>{"Roff:m", "Unix Assembly:all(nm)", "MAXScript:"}));
  EXPECT_EQ(rule_shapes(".pl"),
            (std::vector<std::string>{"Prolog:m", "Perl:all(nany(mmmmm))", "Raku:m"}));
  // Extensions that share one rule list.
  EXPECT_EQ(disambiguation(".yaml").rules.data(), disambiguation(".yml").rules.data());
  // Equal addresses mean one shared array and not two equal copies, so an edit to the rules
  // reaches both extensions.
  EXPECT_EQ(disambiguation(".asm").rules.data(), disambiguation(".s").rules.data());
  EXPECT_EQ(disambiguation(".1").rules.data(), disambiguation(".9").rules.data());
  EXPECT_NE(disambiguation(".1").rules.data(), disambiguation(".man").rules.data());
}

TEST(Disambiguations, EveryExpressionIsUsedAndCompilesWithTheRuleSettings) {
  std::set<std::uint16_t> used;
  std::string shape;
  for (const auto& d : DISAMBIGUATIONS) {
    for (const auto& rule : d.rules) {
      if (rule.pattern) collect(*rule.pattern, used, shape);
    }
  }
  // The set holds each number once, so a single expression that no rule uses would leave it one
  // short of the table.
  EXPECT_EQ(used.size(), HEURISTIC_EXPRESSIONS.size());

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // Together with PCRE2_MULTILINE this lets ^ and $ match at CR, LF and CRLF line ends alike. It
  // must be set before the loop, since pcre2_compile reads it from the context.
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  for (std::string_view expression : HEURISTIC_EXPRESSIONS) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                     expression.size(), PCRE2_MULTILINE, &error, &offset, context);
    EXPECT_NE(code, nullptr) << expression << " (error " << error << " at " << offset << ")";
    // pcre2_code_free accepts null, so the loop goes on after a failed expression and reports the
    // later ones too.
    pcre2_code_free(code);
  }
  pcre2_compile_context_free(context);
}

}  // namespace
}  // namespace langscope
