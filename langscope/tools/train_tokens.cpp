// Trains the classifier's token statistics from folders of sample files and
// writes them in the committed text form (data/token_stats.txt):
//
//   langscope_train_tokens --languages data/classifier_languages.txt
//       --samples ../shared/classifier-samples --samples data/samples
//       --output data/token_stats.txt
//
// Only the listed languages get a map. Each sample counts as the classifier
// would see it: files that are not UTF-8 are skipped, the rest are cut at the
// content limit.

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <set>

#include "token_training.h"

int main(int argc, char** argv) {
  CLI::App app{"Train the langscope token statistics"};
  std::string languages_file;
  std::vector<std::string> sample_roots;
  std::string output;
  app.add_option("--languages", languages_file, "file listing the languages that get a map")
      ->required();
  app.add_option("--samples", sample_roots, "folder with LANGUAGES.tsv and a folder per language")
      ->required();
  app.add_option("--output", output, "statistics file to write")->required();
  CLI11_PARSE(app, argc, argv);

  namespace training = langscope::training;
  const auto languages = training::read_name_list(languages_file);
  if (languages.empty()) {
    std::cerr << "no languages in " << languages_file << "\n";
    return 1;
  }
  const std::set<std::string, std::less<>> wanted(languages.begin(), languages.end());

  training::Model model;
  std::map<std::string, int> files;
  int skipped = 0;
  for (const auto& root : sample_roots) {
    const auto list = training::list_samples(root);
    if (!list.error.empty()) {
      std::cerr << list.error << "\n";
      return 1;
    }
    for (const auto& sample : list.samples) {
      if (!wanted.contains(sample.language)) continue;
      const auto text = training::read_sample(sample.path);
      if (!text) {
        std::cerr << "skipped (unreadable or not UTF-8): " << sample.path.string() << "\n";
        ++skipped;
        continue;
      }
      training::count_tokens(*text, model[sample.language]);
      ++files[sample.language];
    }
  }

  int missing = 0;
  for (const auto& language : languages) {
    const auto found = model.find(language);
    if (found == model.end() || found->second.total == 0) {
      std::cerr << "no kept tokens for " << language << "\n";
      ++missing;
    }
  }

  std::ofstream out(output, std::ios::binary);
  training::write_stats(out, languages, model);
  out.close();
  if (!out) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  std::size_t entries = 0;
  for (const auto& [language, counts] : model) entries += counts.tokens.size();
  std::cerr << model.size() << " languages, " << entries << " entries, " << skipped
            << " files skipped\n";
  return missing == 0 ? 0 : 1;
}
