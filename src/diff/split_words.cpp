#include "diff/split_words.h"

#include <unicode/rbbi.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace twinpane::diff {

namespace {

// The default word-boundary rules, written out for ICU's rule compiler. ICU's own word iterator
// would cut Chinese, Japanese and South-East Asian text with dictionaries; here each ideograph,
// Hiragana letter or letter of those scripts is a word of its own, as the default rules say.
// Rules name the sequences that hold together; everything else breaks. With chaining, a rule may
// start on the last character of the previous match, so that words grow item by item; the rules
// marked ^ start only at a boundary (regional indicators pair up, never chain).
constexpr const char* kWordRules = R"RULES(
!!chain;
!!quoted_literals_only;

$CR           = [\p{Word_Break = CR}];
$LF           = [\p{Word_Break = LF}];
$Newline      = [\p{Word_Break = Newline}];
$Extend       = [\p{Word_Break = Extend}];
$ZWJ          = [\p{Word_Break = ZWJ}];
$RI           = [\p{Word_Break = Regional_Indicator}];
$Format       = [\p{Word_Break = Format}];
$Katakana     = [\p{Word_Break = Katakana}];
$Hebrew       = [\p{Word_Break = Hebrew_Letter}];
$ALetter      = [\p{Word_Break = ALetter}];
$SingleQuote  = [\p{Word_Break = Single_Quote}];
$DoubleQuote  = [\p{Word_Break = Double_Quote}];
$MidNumLet    = [\p{Word_Break = MidNumLet}];
$MidLetter    = [\p{Word_Break = MidLetter}];
$MidNum       = [\p{Word_Break = MidNum}];
$Numeric      = [\p{Word_Break = Numeric}];
$ExtendNumLet = [\p{Word_Break = ExtendNumLet}];
$WSegSpace    = [\p{Word_Break = WSegSpace}];
$ExtPict      = [\p{Extended_Pictographic}];

$Ignored      = [$Extend $Format $ZWJ];
$AHLetter     = [$ALetter $Hebrew];
$MidNumLetQ   = [$MidNumLet $SingleQuote];

$AHLetterEx     = $AHLetter $Ignored*;
$HebrewEx       = $Hebrew $Ignored*;
$NumericEx      = $Numeric $Ignored*;
$KatakanaEx     = $Katakana $Ignored*;
$ExtendNumLetEx = $ExtendNumLet $Ignored*;
$MidLetterEx    = $MidLetter $Ignored*;
$MidNumEx       = $MidNum $Ignored*;
$MidNumLetQEx   = $MidNumLetQ $Ignored*;
$SingleQuoteEx  = $SingleQuote $Ignored*;
$DoubleQuoteEx  = $DoubleQuote $Ignored*;
$RIEx           = $RI $Ignored*;

# A carriage return and a line feed stay together; other breaks around line ends are default.
$CR $LF;

# A zero width joiner binds the pictograph after it.
$ZWJ $ExtPict;

# Runs of space separators.
$WSegSpace $WSegSpace;

# Extend, Format and joiner characters attach to what precedes them, except a line end.
^$Ignored+;
[^$CR $LF $Newline $Ignored] $Ignored*;

# Letters, with letters, and across one middle character between letters.
$AHLetterEx $AHLetterEx;
$AHLetterEx ($MidLetterEx | $MidNumLetQEx) $AHLetterEx;
$HebrewEx $SingleQuoteEx;
$HebrewEx $DoubleQuoteEx $HebrewEx;

# Numbers, with letters, and across one middle character between digits.
$NumericEx $NumericEx;
$AHLetterEx $NumericEx;
$NumericEx $AHLetterEx;
$NumericEx ($MidNumEx | $MidNumLetQEx) $NumericEx;

$KatakanaEx $KatakanaEx;

# Connectors such as the underscore join words, numbers and Katakana.
($AHLetterEx | $NumericEx | $KatakanaEx | $ExtendNumLetEx) $ExtendNumLetEx;
$ExtendNumLetEx ($AHLetterEx | $NumericEx | $KatakanaEx);

# Regional indicators pair up into flags.
^$RIEx $RIEx;
)RULES";

[[noreturn]] void rules_broken(const char* what, UErrorCode status) {
  std::fprintf(stderr, "word rules: %s: %s\n", what, u_errorName(status));
  std::abort();
}

const icu::RuleBasedBreakIterator& compiled_rules() {
  static const icu::RuleBasedBreakIterator* const prototype = [] {
    UParseError parse_error;
    UErrorCode status = U_ZERO_ERROR;
    auto* iterator = new icu::RuleBasedBreakIterator(icu::UnicodeString::fromUTF8(kWordRules),
                                                     parse_error, status);
    if (U_FAILURE(status)) rules_broken("compile", status);
    return iterator;
  }();
  return *prototype;
}

// Break iterators hold the position of their walk, so each thread walks its own copy of the
// compiled rules; copying is cheap next to compiling.
icu::RuleBasedBreakIterator& thread_iterator() {
  thread_local std::unique_ptr<icu::RuleBasedBreakIterator> iterator(compiled_rules().clone());
  return *iterator;
}

}  // namespace

void split_words(std::string_view line, std::vector<std::string_view>& tokens) {
  if (line.empty()) return;
  // Most lines of source text are plain ASCII; cutting them directly is many times faster than
  // running the rule engine over them.
  if (is_ascii(line)) {
    for_each_ascii_word(line, [&tokens](std::string_view token) { tokens.push_back(token); });
    return;
  }
  split_words_by_rules(line, tokens);
}

void split_words_by_rules(std::string_view line, std::vector<std::string_view>& tokens) {
  if (line.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, line.data(), static_cast<int64_t>(line.size()), &status);
  icu::RuleBasedBreakIterator& iterator = thread_iterator();
  iterator.setText(&text, status);
  if (U_FAILURE(status)) rules_broken("set text", status);
  // Offsets of a UTF-8 text are byte offsets into the line.
  int32_t start = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
    tokens.push_back(line.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    start = end;
  }
  utext_close(&text);
}

}  // namespace twinpane::diff
