#include "langscope/heuristics.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "detectors/table_search.h"

namespace langscope {
namespace {

// Compiled expressions, one slot per entry of HEURISTIC_EXPRESSIONS, each
// compiled the first time a rule needs it. Compiling is deterministic, so a
// shared compiled form answers exactly as a fresh one would. They live as
// long as the process.
class ExpressionCache {
 public:
  ExpressionCache() : slots_(std::make_unique<Slot[]>(HEURISTIC_EXPRESSIONS.size())) {}

  const pcre2_code* get(std::uint16_t index) {
    Slot& slot = slots_[index];
    std::call_once(slot.once, [&] { slot.code = compile(HEURISTIC_EXPRESSIONS[index]); });
    return slot.code;
  }

 private:
  struct Slot {
    std::once_flag once;
    pcre2_code* code = nullptr;
  };

  static pcre2_code* compile(std::string_view expression) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // Automatic callouts only let the search report its progress to
    // charge_work; they never change what matches.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                     expression.size(), PCRE2_MULTILINE | PCRE2_AUTO_CALLOUT,
                                     &error_code, &error_offset, context.get());
    if (code == nullptr) {
      // The table is constant and checked by the tests; this is a fault in it.
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error_code, message, sizeof message);
      std::fprintf(stderr, "langscope: heuristic expression does not compile at %zu: %s: %.*s\n",
                   static_cast<std::size_t>(error_offset), reinterpret_cast<char*>(message),
                   static_cast<int>(expression.size()), expression.data());
      std::abort();
    }
    return code;
  }

  std::unique_ptr<Slot[]> slots_;
};

// Never destroyed: a thread still detecting while the process exits must not
// find its expressions freed under it.
ExpressionCache& expression_cache() {
  static ExpressionCache* const cache = new ExpressionCache;
  return *cache;
}

// Many rules start with "^\s*" or "^[^#]*", which can run across line ends.
// PCRE2 tries every line start and its match limit counts per start, so a
// text of blank lines, or a long stretch without "#", costs time quadratic
// in its length: seconds to minutes for 50 KiB. Each search therefore gets a
// work budget over all its start positions, counted in callouts (each about
// 20 ns) plus bytes skipped between them; a search that exhausts it fails, as
// if it had hit a match limit. Ordinary sources stay well below it.
//
// The budget is per search, not per file: one rule running dry must not
// starve the rules after it, or a long ordinary file would lose its answer.
inline constexpr std::uint64_t WORK_BUDGET = 15'000'000;
inline constexpr std::uint64_t CALLOUT_COST = 20;

struct WorkBudget {
  std::uint64_t remaining = WORK_BUDGET;
  PCRE2_SIZE last_start = PCRE2_UNSET;
  PCRE2_SIZE last_position = 0;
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

SearchResult search(std::uint16_t expression, std::string_view text) {
  WorkBudget budget;
  pcre2_match_context* context = thread_match_context();
  pcre2_set_callout(context, &charge_work, &budget);
  const int rc =
      pcre2_match(expression_cache().get(expression), reinterpret_cast<PCRE2_SPTR>(text.data()),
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
