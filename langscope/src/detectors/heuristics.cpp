#include "detectors/heuristics.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "detectors/table_search.h"

namespace langscope {
namespace {

// Many rules start with "^\s*" or "^[^#]*", which can run across line ends.
// PCRE2 tries every line start and its match limit counts per start, so a
// text of blank lines, or a long stretch without "#", costs time quadratic
// in its length: seconds to minutes for 50 KiB. Rules of exactly that shape
// skip the attempts that cannot match (see LineRun), but repeats further in
// can cross line ends too. Each search therefore gets a work budget over all
// its start positions, counted in callouts (each about 20 ns) plus bytes
// skipped between them; a search that exhausts it fails, as if it had hit a
// match limit. Ordinary sources stay well below it.
//
// The budget is per search, not per file: one rule running dry must not
// starve the rules after it, or a long ordinary file would lose its answer.
inline constexpr std::uint64_t WORK_BUDGET = 15'000'000;
inline constexpr std::uint64_t CALLOUT_COST = 20;

// Callouts go only where a search can do work that grows with the text:
// after each unbounded or counted repeat. Everything between two of them is
// bounded by the expression's length, so the budget still sees all the work
// that matters, while the many fixed items of the rules (literal words,
// alternatives of keywords) run without a callout before each of them.
inline constexpr std::string_view WORK_CALLOUT = "(?C)";
// Placed right after the "^" of a rule that starts with a run crossing line
// ends; see LineRun.
inline constexpr std::string_view LINE_START_CALLOUT = "(?C1)";
inline constexpr std::uint32_t LINE_START_CALLOUT_NUMBER = 1;

// A rule "^[C]*R" (or "+") whose class C takes line ends: once the attempt
// at a line start s has failed, R has failed at every position of the run
// of C from s. A later line start inside that run has a shorter run ending
// at the same place, so R could only be tried at positions already ruled
// out: its attempt is doomed and is refused at once. Without this, a text
// of blank lines or a long stretch without "#" rescans the rest of the run
// from every line start.
struct LineRun {
  std::array<bool, 256> in_class{};

  PCRE2_SIZE end(PCRE2_SPTR subject, PCRE2_SIZE length, PCRE2_SIZE from) const {
    while (from < length && in_class[subject[from]]) ++from;
    return from;
  }
};

// Each expression is compiled twice. The rules treat CR, LF and CRLF all as
// line ends, and with that setting PCRE2 calls a function for every byte it
// steps over looking for the next line start. A text without a CR has only
// LF line ends, where the form compiled for LF alone answers the same and
// compares the byte in place.
struct Expression {
  pcre2_code* any_line_end = nullptr;  // CR, LF or CRLF
  pcre2_code* lf_only = nullptr;
  std::optional<LineRun> line_run;

  const pcre2_code* code_for(std::string_view text) const {
    return text.find('\r') == std::string_view::npos ? lf_only : any_line_end;
  }
};

[[noreturn]] void reject_expression(std::string_view expression, int error_code,
                                    PCRE2_SIZE error_offset) {
  // The table is constant and checked by the tests; this is a fault in it.
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(error_code, message, sizeof message);
  std::fprintf(stderr, "langscope: heuristic expression does not compile at %zu: %s: %.*s\n",
               static_cast<std::size_t>(error_offset), reinterpret_cast<char*>(message),
               static_cast<int>(expression.size()), expression.data());
  std::abort();
}

pcre2_code* compile_or_abort(std::string_view expression, std::string_view source,
                             std::uint32_t options, std::uint32_t newline = PCRE2_NEWLINE_ANYCRLF) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  pcre2_set_newline(context.get(), newline);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                    PCRE2_MULTILINE | options, &error_code, &error_offset, context.get());
  if (code == nullptr) reject_expression(expression, error_code, error_offset);
  return code;
}

// Reading of the rule syntax, just enough to place callouts: escapes,
// classes, group openings and repeats. Forms it does not read are left to
// automatic callouts (see needs_automatic_callouts).
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  std::size_t at() const { return at_; }

  // The next item's length when it is one escape, one class, or one plain
  // character; 0 for anything else.
  std::size_t single_character_item() const {
    if (done()) return 0;
    const char c = text_[at_];
    if (c == '\\') return at_ + 1 < text_.size() ? 2 : 0;
    if (c == '[') return class_length();
    if (c == '(' || c == ')' || c == '|' || c == '*' || c == '+' || c == '?' || c == '{') return 0;
    return 1;
  }

  // The repeat at the current position with its lazy or possessive mark;
  // length 0 when there is none.
  struct Repeat {
    std::size_t length = 0;
    bool counted = false;      // "{n,m}"
    bool at_most_one = false;  // "?"
  };
  Repeat repeat() const {
    if (done()) return {};
    Repeat repeat;
    const char c = text_[at_];
    if (c == '*' || c == '+' || c == '?') {
      repeat.length = 1;
      repeat.at_most_one = c == '?';
    } else if (c == '{') {
      repeat.length = counted_repeat_length();
      repeat.counted = true;
    }
    if (repeat.length == 0) return {};
    const std::size_t mark = at_ + repeat.length;
    if (mark < text_.size() && (text_[mark] == '?' || text_[mark] == '+')) ++repeat.length;
    return repeat;
  }

  // Moves over one token: an escape, a class, a group opening "(?" (with
  // the name of a named group), or one character.
  std::string_view next() {
    const std::size_t from = at_;
    const char c = text_[at_];
    if (c == '\\') {
      at_ = std::min(text_.size(), at_ + 2);
    } else if (c == '[') {
      at_ += std::max<std::size_t>(1, class_length());
    } else if (c == '(' && at_ + 1 < text_.size() && text_[at_ + 1] == '?') {
      at_ += 2;
      if (at_ < text_.size() && text_[at_] == '<' && at_ + 1 < text_.size() &&
          text_[at_ + 1] != '=' && text_[at_ + 1] != '!') {
        const auto close = text_.find('>', at_);  // a named group
        at_ = close == std::string_view::npos ? text_.size() : close + 1;
      }
    } else {
      ++at_;
    }
    return text_.substr(from, at_ - from);
  }

  std::string_view take(std::size_t length) {
    const auto taken = text_.substr(at_, length);
    at_ += length;
    return taken;
  }

 private:
  std::size_t class_length() const {
    std::size_t i = at_ + 1;
    if (i < text_.size() && text_[i] == '^') ++i;
    if (i < text_.size() && text_[i] == ']') ++i;  // a leading "]" is literal
    while (i < text_.size() && text_[i] != ']') {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '[' && i + 1 < text_.size() && text_[i + 1] == ':') {
        const auto close = text_.find(":]", i + 2);
        if (close != std::string_view::npos) i = close + 1;
      }
      ++i;
    }
    return i < text_.size() ? i + 1 - at_ : 0;
  }

  // "{n}", "{n,}" or "{n,m}"; any other brace is a literal character.
  std::size_t counted_repeat_length() const {
    std::size_t i = at_ + 1;
    const auto digits = [&] {
      const std::size_t first = i;
      while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
      return i > first;
    };
    if (!digits()) return 0;
    if (i < text_.size() && text_[i] == ',') {
      ++i;
      digits();
    }
    return i < text_.size() && text_[i] == '}' ? i + 1 - at_ : 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Syntax whose reading is not worth the risk of a misplaced callout: quoted
// literals, comments, extended mode, verbs, callouts of its own, and braced
// escapes. None of the rules uses them today.
bool needs_automatic_callouts(std::string_view expression) {
  for (std::string_view form : {"\\Q", "(?#", "(?x", "(*", "(?C", "\\x{", "\\o{", "\\p", "\\P",
                                "\\N{", "\\g", "\\k", "(?R", "(?&", "(?P", "(?0", "(?+", "(?-"}) {
    if (expression.find(form) != std::string_view::npos) return true;
  }
  return false;
}

// The expression with a work callout after every repeat other than "?".
std::string with_work_callouts(std::string_view expression, std::size_t line_start_callout_at) {
  std::string source;
  RuleReader reader(expression);
  while (!reader.done()) {
    if (reader.at() == line_start_callout_at) source += LINE_START_CALLOUT;
    if (const auto repeat = reader.repeat(); repeat.length > 0) {
      source += reader.take(repeat.length);
      if (!repeat.at_most_one) source += WORK_CALLOUT;
    } else {
      source += reader.next();
    }
  }
  return source;
}

// Where the "^" of a rule "(?flags)^[C]*R" ends, and its class C with the
// flags before it; R must be one sequence (no top-level "|"), so the run
// starts every attempt.
struct LeadingRun {
  std::size_t after_caret;
  std::string item;
};

std::optional<LeadingRun> leading_run(std::string_view expression) {
  RuleReader reader(expression);
  std::string flags;
  if (expression.starts_with("(?")) {
    const auto close =
        expression.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-^", 2);
    if (close == std::string_view::npos || expression[close] != ')') return std::nullopt;
    flags = expression.substr(0, close + 1);
    reader.take(close + 1);
  }
  if (reader.done() || reader.next() != "^") return std::nullopt;
  const std::size_t after_caret = reader.at();
  const std::size_t item_length = reader.single_character_item();
  if (item_length == 0) return std::nullopt;
  std::string item = flags + std::string(reader.take(item_length));
  const auto repeat = reader.repeat();
  if (repeat.length == 0 || repeat.at_most_one || repeat.counted) return std::nullopt;
  reader.take(repeat.length);
  int depth = 0;
  while (!reader.done()) {
    const auto token = reader.next();
    if (token.starts_with("(")) ++depth;
    if (token == ")") --depth;
    if (token == "|" && depth == 0) return std::nullopt;
    if (token == "\\G") return std::nullopt;
  }
  return LeadingRun{after_caret, std::move(item)};
}

// Which bytes the run's class takes, asked of PCRE2 itself so that flags
// and escapes mean exactly what they mean in the rule.
std::optional<LineRun> line_run_of(std::string_view expression, const LeadingRun& run) {
  pcre2_code* code = compile_or_abort(expression, run.item, 0);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  LineRun line_run;
  for (int byte = 0; byte < 256; ++byte) {
    const auto subject = static_cast<unsigned char>(byte);
    // A zero-width item ("\b") takes no byte, whatever it matches.
    line_run.in_class[byte] =
        pcre2_match(code, &subject, 1, 0, PCRE2_ANCHORED, data.get(), nullptr) >= 0 &&
        pcre2_get_ovector_pointer(data.get())[1] == 1;
  }
  pcre2_code_free(code);
  if (!line_run.in_class['\n'] && !line_run.in_class['\r']) return std::nullopt;
  return line_run;
}

Expression compile(std::string_view expression) {
  Expression compiled;
  std::string source;
  std::uint32_t options = 0;
  if (needs_automatic_callouts(expression)) {
    source = expression;
    options = PCRE2_AUTO_CALLOUT;
  } else {
    std::size_t line_start_callout_at = std::string_view::npos;
    if (const auto run = leading_run(expression)) {
      compiled.line_run = line_run_of(expression, *run);
      if (compiled.line_run) line_start_callout_at = run->after_caret;
    }
    source = with_work_callouts(expression, line_start_callout_at);
  }
  // Callouts only let the search report its progress to charge_work; they
  // never change what matches.
  compiled.any_line_end = compile_or_abort(expression, source, options);
  compiled.lf_only = compile_or_abort(expression, source, options, PCRE2_NEWLINE_LF);
  return compiled;
}

// Compiled expressions, one slot per entry of HEURISTIC_EXPRESSIONS, each
// compiled the first time a rule needs it. Compiling is deterministic, so a
// shared compiled form answers exactly as a fresh one would. They live as
// long as the process.
class ExpressionCache {
 public:
  ExpressionCache() : slots_(std::make_unique<Slot[]>(HEURISTIC_EXPRESSIONS.size())) {}

  const Expression& get(std::uint16_t index) {
    Slot& slot = slots_[index];
    std::call_once(slot.once, [&] { slot.expression = compile(HEURISTIC_EXPRESSIONS[index]); });
    return slot.expression;
  }

 private:
  struct Slot {
    std::once_flag once;
    Expression expression;
  };

  std::unique_ptr<Slot[]> slots_;
};

// Never destroyed: a thread still detecting while the process exits must not
// find its expressions freed under it.
ExpressionCache& expression_cache() {
  static ExpressionCache* const cache = new ExpressionCache;
  return *cache;
}

struct WorkBudget {
  std::uint64_t remaining = WORK_BUDGET;
  PCRE2_SIZE last_start = PCRE2_UNSET;
  PCRE2_SIZE last_position = 0;
  const LineRun* line_run = nullptr;
  PCRE2_SIZE doomed_before = 0;  // line starts before this cannot match
};

int charge_work(pcre2_callout_block* block, void* data) {
  auto* budget = static_cast<WorkBudget*>(data);
  const PCRE2_SIZE from =
      block->start_match == budget->last_start ? budget->last_position : block->start_match;
  const PCRE2_SIZE position = block->current_position;
  const std::uint64_t cost = CALLOUT_COST + (position > from ? position - from : from - position);
  budget->last_start = block->start_match;
  budget->last_position = position;
  if (cost >= budget->remaining) {
    budget->remaining = 0;
    return PCRE2_ERROR_CALLOUT;
  }
  budget->remaining -= cost;
  if (block->callout_number == LINE_START_CALLOUT_NUMBER && budget->line_run != nullptr) {
    if (block->start_match < budget->doomed_before) return 1;  // fail this attempt only
    budget->doomed_before =
        budget->line_run->end(block->subject, block->subject_length, block->start_match) + 1;
  }
  return 0;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// Only whether there is a match counts, so one pair of offsets is enough.
// One per thread: PCRE2 keeps its backtracking frames in the match data, and
// reusing it spares an allocation per search.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create(1, nullptr));
  return data.get();
}

pcre2_match_context* thread_match_context() {
  thread_local std::unique_ptr<pcre2_match_context, MatchContextFree> context(
      pcre2_match_context_create(nullptr));
  return context.get();
}

enum class SearchResult { Match, NoMatch, Failed };

SearchResult search(std::uint16_t index, std::string_view text) {
  const Expression& expression = expression_cache().get(index);
  WorkBudget budget;
  budget.line_run = expression.line_run ? &*expression.line_run : nullptr;
  pcre2_match_context* context = thread_match_context();
  pcre2_set_callout(context, &charge_work, &budget);
  const int rc = pcre2_match(expression.code_for(text), reinterpret_cast<PCRE2_SPTR>(text.data()),
                             text.size(), 0, 0, thread_match_data(), context);
  // 0 means a match whose groups did not fit the offsets: still a match.
  if (rc >= 0) return SearchResult::Match;
  if (rc == PCRE2_ERROR_NOMATCH) return SearchResult::NoMatch;
  return SearchResult::Failed;
}

}  // namespace

bool Pattern::matches(std::string_view text) const {
  const auto part_matches = [&](const Pattern& part) { return part.matches(text); };
  switch (kind) {
    case PatternKind::Positive:
      return search(expression, text) == SearchResult::Match;
    case PatternKind::Negative:
      return search(expression, text) == SearchResult::NoMatch;
    case PatternKind::AllOf:
      return std::ranges::all_of(sub_patterns(), part_matches);
    case PatternKind::AnyOf:
      return std::ranges::any_of(sub_patterns(), part_matches);
  }
  return false;
}

CandidateList get_languages_from_heuristics(std::string_view extension, CandidateList candidates,
                                            std::string_view text) {
  const Disambiguation* entry = detail::find_sorted(
      DISAMBIGUATIONS, extension, [](const Disambiguation& d) { return d.extension; });
  if (entry == nullptr) return {};
  const auto is_candidate = [&](std::string_view language) {
    return std::ranges::find(candidates, language) != candidates.end();
  };
  for (const Rule& rule : entry->rules) {
    // A rule for a language that an earlier step ruled out never applies.
    if (!std::ranges::all_of(rule.languages, is_candidate)) continue;
    if (rule.pattern == nullptr || rule.pattern->matches(text)) return rule.languages;
  }
  return {};
}

}  // namespace langscope
