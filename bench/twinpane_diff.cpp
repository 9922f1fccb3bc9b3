// twinpane-diff [--notes] [--whitespace=exact|eol|all] OLD NEW: diffs two files as the window
// does and prints the answer of the "diff_line" command as JSON, OLD as the source text and NEW as
// the other text. A developer tool for looking at the engine's answer on real files, and the
// program the benchmarks time. With --notes it also writes one line to standard error on how the
// request went (the line search's steps, whether it reached its deadline or used up its allowance
// of steps, how many replaced blocks the word budget left plain and how many were too large for
// words). --whitespace picks the whitespace choice, as diff_line's `whitespace` argument does
// (exact when left out).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "diff/diff_request.h"
#include "diff/run_diff_line.h"
#include "main/startup.h"
#include "main/wire_records.h"

namespace {

// The whole file, or nothing after printing why not.
std::optional<std::string> read_text(const char* path) {
  auto text = twinpane::read_text_file(path);
  if (auto* error = std::get_if<twinpane::ReadError>(&text)) {
    std::fprintf(stderr, "twinpane-diff: cannot read '%s': %s\n", path, error->description.c_str());
    return std::nullopt;
  }
  return std::get<std::string>(std::move(text));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kUsage =
      "usage: twinpane-diff [--notes] [--whitespace=exact|eol|all] OLD NEW\n"
      "Prints the diff of OLD (source) against NEW (other) as the JSON answer of the\n"
      "diff_line command.\n";
  bool notes_wanted = false;
  twinpane::diff::DiffBudgets budgets;
  constexpr std::string_view kWhitespace = "--whitespace=";
  // Options come before the two files.
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    const std::string_view option = argv[1];
    if (option == "--notes") {
      notes_wanted = true;
    } else if (option.starts_with(kWhitespace)) {
      const std::string_view name = option.substr(kWhitespace.size());
      const auto choice = twinpane::diff::whitespace_from_name(name);
      if (!choice) {
        std::fprintf(stderr,
                     "twinpane-diff: unknown whitespace choice '%.*s'; the choices are exact, eol, "
                     "all\n",
                     static_cast<int>(name.size()), name.data());
        return 2;
      }
      budgets.whitespace = *choice;
    } else {
      break;
    }
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  const std::optional<std::string> source = read_text(argv[1]);
  if (!source) return 1;
  const std::optional<std::string> other = read_text(argv[2]);
  if (!other) return 1;

  twinpane::diff::DiffNotes notes;
  twinpane::diff::DiffResponse response;
  try {
    response = twinpane::diff::run_diff_line(*source, *other, budgets, &notes);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "twinpane-diff: not enough memory to compare the two files\n");
    return 1;
  }
  if (notes_wanted) {
    std::fprintf(stderr,
                 "line search steps: %llu; line deadline passed: %s%s; replaced blocks past the "
                 "word budget: %zu; too large for words: %zu; past their word deadline: %zu\n",
                 static_cast<unsigned long long>(notes.line_work_used),
                 notes.line_deadline_passed ? "yes" : "no",
                 notes.line_work_spent ? " (work allowance used)" : "",
                 notes.blocks_past_word_budget, notes.blocks_too_large_for_words,
                 notes.blocks_past_word_deadline);
  }
  twinpane::write_json(
      response, [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "twinpane-diff: cannot write the answer: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
