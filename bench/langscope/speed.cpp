// Speed of detect() over a folder of real files, grouped by what decided:
// the name alone, the extension alone, or the content. The content path is
// measured side by side with its peer, reading the same files whole.
//
//   langscope_speed SAMPLES_FOLDER [ROUNDS]
//
// Prints Markdown tables of medians over the rounds. Times are the process's
// CPU time (user and system), which other work on a shared machine disturbs
// far less than the wall clock.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "detectors/extensions.h"
#include "langscope/langscope.h"
#include "lib/pipeline.h"
#include "tokenizer/kept_tokens.h"

namespace {

namespace fs = std::filesystem;
struct Clock {
  using time_point = double;
  static double now() {
    timespec cpu_time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_time);
    return static_cast<double>(cpu_time.tv_sec) + static_cast<double>(cpu_time.tv_nsec) * 1e-9;
  }
};

double seconds_since(double start) {
  return Clock::now() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps the optimiser from dropping work whose result is unused.
std::size_t sink = 0;

void detect_all(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) sink += langscope::detect(path).index();
}

// The peer: opening each file and reading it whole into memory, which is
// the least any content decision has to do.
void read_all(const std::vector<fs::path>& paths) {
  std::string text;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    text.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    sink += text.size();
  }
}

template <class Work>
double median_seconds(int rounds, Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(seconds_since(start));
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: langscope_speed SAMPLES_FOLDER [ROUNDS]\n";
    return 2;
  }
  const fs::path root = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  std::vector<fs::path> by_extension;
  std::vector<fs::path> by_content;
  std::uintmax_t content_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().parent_path() == root) continue;
    const auto result = langscope::detect(entry.path());
    const auto* found = std::get_if<langscope::LanguageDetection>(&result);
    if (found != nullptr && found->strategy == langscope::Strategy::ByExtension) {
      by_extension.push_back(entry.path());
    } else if (found == nullptr || found->strategy != langscope::Strategy::ByFileName) {
      by_content.push_back(entry.path());
      content_bytes += entry.file_size();
    }
  }
  // The samples carry a prefix on every name, so the file-name group uses
  // the table's own names; a name decision never opens the file anyway.
  std::vector<fs::path> by_name;
  for (const auto& entry : langscope::FILENAMES) by_name.push_back(root / entry.file_name);

  // Many passes per round over the cheap groups, so each round is long
  // enough to time.
  const int name_passes = 200;
  const double name_time = median_seconds(rounds, [&] {
    for (int i = 0; i < name_passes; ++i) detect_all(by_name);
  });
  const int extension_passes = 20;
  const double extension_time = median_seconds(rounds, [&] {
    for (int i = 0; i < extension_passes; ++i) detect_all(by_extension);
  });

  // Side by side: each round reads every file, then detects every file.
  std::vector<double> read_times;
  std::vector<double> detect_times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    read_all(by_content);
    read_times.push_back(seconds_since(start));
    start = Clock::now();
    detect_all(by_content);
    detect_times.push_back(seconds_since(start));
  }
  const double read_time = median(read_times);
  const double content_time = median(detect_times);

  // The classifier's own share: one tokenizing pass over the cut texts.
  std::vector<std::string> cut_texts;
  for (const auto& path : by_content) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cut_texts.emplace_back(langscope::truncate_to_char_boundary(text, langscope::CONTENT_LIMIT));
  }
  const double tokenize_time = median_seconds(rounds, [&] {
    for (const auto& text : cut_texts) {
      langscope::for_each_kept_token(text, [](std::string_view token) { sink += token.size(); });
    }
  });

  // The slowest single file of the content group, by its median.
  double slowest = 0;
  fs::path slowest_path;
  for (const auto& path : by_content) {
    const double time =
        median_seconds(std::min(rounds, 5), [&] { sink += langscope::detect(path).index(); });
    if (time > slowest) {
      slowest = time;
      slowest_path = path;
    }
  }

  const auto rate = [](std::size_t files, double seconds) {
    return static_cast<double>(files) / seconds;
  };
  std::printf("| Decided by | Files | Files per second | Microseconds per file |\n");
  std::printf("|---|---:|---:|---:|\n");
  std::printf("| file name | %zu | %.0f | %.2f |\n", by_name.size(),
              rate(by_name.size() * name_passes, name_time),
              name_time / (by_name.size() * name_passes) * 1e6);
  std::printf("| extension | %zu | %.0f | %.2f |\n", by_extension.size(),
              rate(by_extension.size() * extension_passes, extension_time),
              extension_time / (by_extension.size() * extension_passes) * 1e6);
  std::printf("| content (interpreter line, heuristics, classifier) | %zu | %.0f | %.1f |\n",
              by_content.size(), rate(by_content.size(), content_time),
              content_time / by_content.size() * 1e6);
  std::printf("\n| Content path against its peer | Total ms | Ratio |\n");
  std::printf("|---|---:|---:|\n");
  std::printf("| reading the %zu files whole (%.1f MB) | %.1f | 1.0 |\n", by_content.size(),
              content_bytes / 1e6, read_time * 1e3);
  std::printf("| detect on the same files | %.1f | %.1f |\n", content_time * 1e3,
              content_time / read_time);
  std::printf("| tokenizing their first 50 KiB (the classifier's pass) | %.1f | %.1f |\n",
              tokenize_time * 1e3, tokenize_time / read_time);
  std::printf("\nSlowest single file: %.2f ms, %s (%ju bytes)\n", slowest * 1e3,
              slowest_path.lexically_relative(root).c_str(), fs::file_size(slowest_path));
  return sink == 0 ? 1 : 0;
}
