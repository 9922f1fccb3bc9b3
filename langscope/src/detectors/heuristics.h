#pragma once

// Content rules that choose among the candidates of an ambiguous extension.

#include <cstdint>
#include <span>
#include <string_view>

#include "detectors/extensions.h"

namespace langscope {

enum class PatternKind : std::uint8_t {
  Positive,  // the expression matches somewhere in the text
  Negative,  // the expression matches nowhere in the text
  AllOf,     // every part is true
  AnyOf,     // at least one part is true
};

// A test on a text. The expressions are PCRE2 patterns compiled with
// MULTILINE and NEWLINE_ANYCRLF, matched over bytes (no UTF); each is
// compiled on first use and shared by all threads. Each search runs under a
// fixed work budget that ordinary text stays well below.
struct Pattern {
  PatternKind kind;
  std::uint16_t expression;  // index into HEURISTIC_EXPRESSIONS (Positive, Negative)
  const Pattern* parts;      // AllOf, AnyOf
  std::uint16_t part_count;

  std::span<const Pattern> sub_patterns() const { return {parts, part_count}; }

  // Groups stop at the first part that decides. A search that fails (a match
  // limit or the work budget reached) makes a Positive and a Negative alike
  // false.
  bool matches(std::string_view text) const;
};

// A rule without a pattern always applies.
struct Rule {
  const Pattern* pattern;
  CandidateList languages;
};

struct Disambiguation {
  std::string_view extension;   // an EXTENSIONS key
  std::span<const Rule> rules;  // tried in order
};

// Extensions with content rules, sorted by bytes.
extern const std::span<const Disambiguation> DISAMBIGUATIONS;
// The distinct regular expressions that patterns refer to.
extern const std::span<const std::string_view> HEURISTIC_EXPRESSIONS;

// The languages of the first rule for `extension` whose languages are all
// among `candidates` and whose pattern holds for `text` (or that has no
// pattern); empty when there are no rules for the extension or none applies.
// Safe to call from several threads at once.
CandidateList get_languages_from_heuristics(std::string_view extension, CandidateList candidates,
                                            std::string_view text);

}  // namespace langscope
