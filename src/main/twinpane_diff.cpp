// twinpane-diff: the engine on two files, without a window.
//
//   twinpane-diff --unified OLD NEW
//     prints the unified patch that turns OLD into NEW (diff/unified_patch.h), headed with the
//     files' base names; nothing when they are equal. The exit status is that of the usual
//     tools: 0 equal, 1 different, 2 trouble (with a line on standard error).
//   twinpane-diff [--notes] [--whitespace=exact|eol|all] OLD NEW
//     diffs the files as the window does and prints the answer of the "diff_line" command as
//     JSON, OLD as the source text and NEW as the other text: a developer tool for looking at
//     the engine's answer on real files, and the program the benchmarks time. With --notes it
//     also writes one line to standard error on how the request went (the line search's steps,
//     whether it reached its deadline or used up its allowance of steps, how many replaced
//     blocks the word budget left plain and how many were too large for words). --whitespace
//     picks the whitespace choice, as diff_line's `whitespace` argument does (exact when left
//     out). Exit status 0, or 2 on trouble.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diff/diff_request.h"
#include "diff/run_diff_line.h"
#include "diff/unified_patch.h"
#include "main/folder_compare.h"
#include "main/startup.h"
#include "main/wire_records.h"

namespace {

// Equal, different and trouble, as the usual diff tools answer; the JSON answer printed is 0.
constexpr int kDone = 0;
constexpr int kEqual = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "usage: twinpane-diff --unified OLD NEW\n"
    "       twinpane-diff --folders [--whitespace=exact|eol|all] OLD NEW\n"
    "       twinpane-diff [--notes] [--whitespace=exact|eol|all] OLD NEW\n"
    "With --unified, prints the unified patch that turns OLD into NEW (exit status 0 when\n"
    "they are equal, 1 when they differ, 2 on trouble). With --folders, compares two folders\n"
    "and prints a line per differing path as git diff --numstat does (the same statuses).\n"
    "Otherwise prints the diff of OLD (source) against NEW (other) as the JSON answer of the\n"
    "diff_line command.\n";

struct Options {
  bool unified = false;
  bool folders = false;
  bool notes = false;
  std::optional<twinpane::diff::Whitespace> whitespace;
  const char* old_path = nullptr;
  const char* new_path = nullptr;
};

// The options and the two files, or nothing after printing why not.
std::optional<Options> read_options(int argc, char** argv) {
  constexpr std::string_view kWhitespace = "--whitespace=";
  Options options;
  int at = 1;
  // Options come before the two files.
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string_view option = argv[at];
    if (option == "--unified") {
      options.unified = true;
    } else if (option == "--folders") {
      options.folders = true;
    } else if (option == "--notes") {
      options.notes = true;
    } else if (option.starts_with(kWhitespace)) {
      const std::string_view name = option.substr(kWhitespace.size());
      options.whitespace = twinpane::diff::whitespace_from_name(name);
      if (!options.whitespace) {
        std::fprintf(stderr,
                     "twinpane-diff: unknown whitespace choice '%.*s'; the choices are exact, eol, "
                     "all\n",
                     static_cast<int>(name.size()), name.data());
        return std::nullopt;
      }
    } else {
      break;
    }
  }
  if (argc - at != 2) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return std::nullopt;
  }
  // A patch must give NEW byte for byte, so every byte counts and there is no request to note.
  if (options.unified && (options.notes || options.whitespace)) {
    std::fprintf(stderr,
                 "twinpane-diff: --unified compares every byte and takes no other option\n");
    return std::nullopt;
  }
  if (options.folders && (options.unified || options.notes)) {
    std::fprintf(stderr, "twinpane-diff: --folders takes no option but --whitespace\n");
    return std::nullopt;
  }
  options.old_path = argv[at];
  options.new_path = argv[at + 1];
  return options;
}

// The whole file, or nothing after printing why not.
std::optional<std::string> read_text(const char* path) {
  auto text = twinpane::read_text_file(path);
  if (auto* error = std::get_if<twinpane::ReadError>(&text)) {
    std::fprintf(stderr, "twinpane-diff: cannot read '%s': %s\n", path, error->description.c_str());
    return std::nullopt;
  }
  return std::get<std::string>(std::move(text));
}

bool write_out(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Standard output flushed, or the trouble status after printing why not.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "twinpane-diff: cannot write the answer: %s\n", std::strerror(errno));
    return kTrouble;
  }
  return status;
}

int print_patch(const Options& options, const std::string& source, const std::string& other) {
  const std::string patch = twinpane::diff::unified_patch(
      source, other, std::filesystem::path(options.old_path).filename().string(),
      std::filesystem::path(options.new_path).filename().string());
  write_out(patch);
  return finish_output(patch.empty() ? kEqual : kDifferent);
}

int print_answer(const Options& options, const std::string& source, const std::string& other) {
  twinpane::diff::DiffBudgets budgets;
  if (options.whitespace) budgets.whitespace = *options.whitespace;
  twinpane::diff::DiffNotes notes;
  const twinpane::diff::DiffResponse response =
      twinpane::diff::run_diff_line(source, other, budgets, &notes);
  if (options.notes) {
    std::fprintf(stderr,
                 "line search steps: %llu; line deadline passed: %s%s; replaced blocks past the "
                 "word budget: %zu; too large for words: %zu; past their word deadline: %zu\n",
                 static_cast<unsigned long long>(notes.line_work_used),
                 notes.line_deadline_passed ? "yes" : "no",
                 notes.line_work_spent ? " (work allowance used)" : "",
                 notes.blocks_past_word_budget, notes.blocks_too_large_for_words,
                 notes.blocks_past_word_deadline);
  }
  twinpane::write_json(response, [](std::string_view chunk) { write_out(chunk); });
  std::fputc('\n', stdout);
  return finish_output(kDone);
}

// A path as git writes one: C-quoted when a byte would otherwise bend the line.
std::string quoted_path(std::string_view path) {
  if (!twinpane::diff::needs_quotes(path)) return std::string(path);
  std::string out = "\"";
  twinpane::diff::append_c_escaped(out, path);
  return out + "\"";
}

int print_folders(const Options& options) {
  for (const char* folder : {options.old_path, options.new_path}) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      std::fprintf(stderr, "twinpane-diff: '%s' is not a folder\n", folder);
      return kTrouble;
    }
  }
  twinpane::FolderCompareOptions compare;
  if (options.whitespace) compare.whitespace = *options.whitespace;
  compare.languages = false;
  const std::atomic<bool> never{false};
  std::vector<twinpane::FolderRow> rows;
  twinpane::compare_folders(options.old_path, options.new_path, compare, never,
                            [&rows](twinpane::FolderRow&& row) {
                              if (row.status != twinpane::RowStatus::Identical) {
                                rows.push_back(std::move(row));
                              }
                            });
  std::sort(
      rows.begin(), rows.end(),
      [](const twinpane::FolderRow& a, const twinpane::FolderRow& b) { return a.path < b.path; });
  int status = rows.empty() ? kEqual : kDifferent;
  std::string out;
  for (const twinpane::FolderRow& row : rows) {
    if (row.error) {
      std::fprintf(stderr, "twinpane-diff: cannot read '%s': %s\n", row.path.c_str(),
                   row.error->c_str());
      status = kTrouble;
      continue;
    }
    if (row.binary) {
      out += "-\t-\t";
    } else {
      out += std::to_string(row.added.value_or(0)) + "\t" +
             std::to_string(row.removed.value_or(0)) + "\t";
    }
    out += quoted_path(row.path);
    out += '\n';
  }
  write_out(out);
  return std::max(finish_output(status), status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = read_options(argc, argv);
  if (!options) return kTrouble;
  if (options->folders) {
    try {
      return print_folders(*options);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "twinpane-diff: not enough memory to compare the two folders\n");
      return kTrouble;
    }
  }
  const std::optional<std::string> source = read_text(options->old_path);
  if (!source) return kTrouble;
  const std::optional<std::string> other = read_text(options->new_path);
  if (!other) return kTrouble;
  try {
    return options->unified ? print_patch(*options, *source, *other)
                            : print_answer(*options, *source, *other);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "twinpane-diff: not enough memory to compare the two files\n");
    return kTrouble;
  }
}
