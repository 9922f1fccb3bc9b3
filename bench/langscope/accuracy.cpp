// Accuracy of the token classifier on samples it was not trained on.
//
//   langscope_accuracy LANGUAGES_LIST SAMPLES_FOLDER...
//
// For every language a fifth of its sample files is held out (spread over the
// name order; a language with a single file keeps it for training), the maps
// are trained in memory on the rest, and every held-out file is classified
// among the candidates of each ambiguous extension whose candidates include
// its language. Prints a Markdown table per extension and the total.

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "detectors/classifier.h"
#include "detectors/extensions.h"
#include "token_training.h"

namespace {

namespace training = langscope::training;

struct Split {
  training::Model model;
  std::map<std::string, std::vector<std::string>> held_out;  // language -> texts
};

Split split_and_train(const std::vector<training::Sample>& samples,
                      const std::set<std::string, std::less<>>& wanted) {
  std::map<std::string, std::vector<const training::Sample*>> by_language;
  for (const auto& sample : samples) {
    if (wanted.contains(sample.language)) by_language[sample.language].push_back(&sample);
  }
  Split split;
  for (const auto& [language, files] : by_language) {
    const std::size_t n = files.size();
    const std::size_t held = n >= 2 ? std::max<std::size_t>(1, n / 5) : 0;
    std::set<std::size_t> held_indexes;
    for (std::size_t j = 0; j < held; ++j) held_indexes.insert((2 * j + 1) * n / (2 * held));
    for (std::size_t i = 0; i < n; ++i) {
      auto text = training::read_sample(files[i]->path);
      if (!text) continue;
      if (held_indexes.contains(i)) {
        split.held_out[language].push_back(std::move(*text));
      } else {
        training::count_tokens(*text, split.model[language]);
      }
    }
  }
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: langscope_accuracy LANGUAGES_LIST SAMPLES_FOLDER...\n";
    return 2;
  }
  const auto names = training::read_name_list(argv[1]);
  const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
  std::vector<training::Sample> samples;
  for (int i = 2; i < argc; ++i) {
    auto list = training::list_samples(argv[i]);
    if (!list.error.empty()) {
      std::cerr << list.error << "\n";
      return 1;
    }
    samples.insert(samples.end(), list.samples.begin(), list.samples.end());
  }

  const auto split = split_and_train(samples, wanted);
  const training::TrainedMaps maps(split.model);

  std::size_t all_tests = 0;
  std::size_t all_correct = 0;
  std::size_t test_files = 0;
  for (const auto& [language, texts] : split.held_out) test_files += texts.size();
  std::printf("Held out %zu files of %zu languages; trained on the rest.\n\n", test_files,
              split.held_out.size());
  std::printf("| Extension | Candidates | Held-out files | Correct | Accuracy |\n");
  std::printf("|---|---|---:|---:|---:|\n");
  for (const auto& entry : langscope::EXTENSIONS) {
    if (entry.candidates.size() < 2) continue;
    std::size_t tests = 0;
    std::size_t correct = 0;
    std::string mistakes;
    for (const auto language : entry.candidates) {
      const auto found = split.held_out.find(std::string(language));
      if (found == split.held_out.end()) continue;
      for (const auto& text : found->second) {
        ++tests;
        const auto chosen = langscope::classify_with(maps, text, entry.candidates);
        if (chosen == language) ++correct;
      }
    }
    std::string candidates;
    for (const auto language : entry.candidates) {
      candidates += (candidates.empty() ? "" : ", ") + std::string(language);
    }
    if (tests == 0) {
      std::printf("| %s | %s | 0 | - | - |\n", std::string(entry.extension).c_str(),
                  candidates.c_str());
      continue;
    }
    std::printf("| %s | %s | %zu | %zu | %.1f%% |\n", std::string(entry.extension).c_str(),
                candidates.c_str(), tests, correct, 100.0 * correct / tests);
    all_tests += tests;
    all_correct += correct;
  }
  std::printf("| all | | %zu | %zu | %.1f%% |\n", all_tests, all_correct,
              all_tests == 0 ? 0.0 : 100.0 * all_correct / all_tests);
  return 0;
}
