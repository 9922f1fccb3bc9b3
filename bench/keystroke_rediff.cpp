// twinpane_keystroke_rediff [keys] [rounds]: one keystroke's diff as the command thread makes it
// (a kept diff, diff/kept_diff.h) against a full diff of the same texts (run_diff_line), on the
// generated pairs of large_pair.h: 30 lines, 100k lines with 10% changed, 1M lines with 1%
// changed (numbered, every line unique). Each key appends a ';' to a different equal line of the
// other side. Prints medians of the keys' times in milliseconds, and where the kept diff's time
// went (cutting the changed lines, the line search, words, building the answer).

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diff/diff.h"
#include "diff/kept_diff.h"
#include "large_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Pair {
  const char* name;
  int lines;
  int change_every;
};

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 15;
  const int full_rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("twinpane-rediff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Pair pairs[] = {{"30 lines", 30, 10},
                        {"100k lines, 10% edited", 100000, 10},
                        {"1M lines, 1% edited", 1000000, 100}};
  std::printf(
      "| Pair | full diff | kept diff, one key | x full | cutting | line search | words | "
      "answer |\n|---|---|---|---|---|---|---|---|\n");
  for (const Pair& pair : pairs) {
    twinpane::bench::write_large_pair(dir / "source", dir / "other", pair.lines, pair.change_every,
                                      true);
    const std::string source = read_all(dir / "source");
    std::string other = read_all(dir / "other");
    const twinpane::diff::DiffBudgets budgets;

    std::vector<double> full;
    for (int r = 0; r < full_rounds; ++r) {
      const auto t0 = Clock::now();
      const auto answer = twinpane::diff::run_diff_line(source, other, budgets);
      full.push_back(ms(Clock::now() - t0));
      if (answer.other_segments.empty()) return 1;
    }

    twinpane::diff::KeptDiff kept;
    kept.diff(source, other, budgets);
    std::vector<double> key_times;
    std::vector<double> cutting;
    std::vector<double> search;
    std::vector<double> words;
    std::vector<double> answer;
    for (int k = 0; k < keys; ++k) {
      // An equal line: the generator changes lines at change_every / 2 (mod change_every).
      const int line = (k * 7919 + 3) % pair.lines;
      const int equal_line = line % pair.change_every == pair.change_every / 2 ? line + 1 : line;
      size_t at = 0;
      for (int i = 0; i <= equal_line; ++i) at = other.find('\n', at) + 1;
      other.insert(at - 1, ";");
      const auto t0 = Clock::now();
      const auto reply = kept.diff(source, other, budgets);
      key_times.push_back(ms(Clock::now() - t0));
      if (reply.other_segments.empty()) return 1;
      const twinpane::diff::KeptDiffReport report = kept.last_report();
      cutting.push_back(ms(report.cutting));
      search.push_back(ms(report.line_search));
      words.push_back(ms(report.words));
      answer.push_back(ms(report.answer));
    }
    const double key = median(key_times);
    std::printf("| %s | %.1f ms | %.2f ms | %.4f | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n",
                pair.name, median(full), key, key / median(full), median(cutting), median(search),
                median(words), median(answer));
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
