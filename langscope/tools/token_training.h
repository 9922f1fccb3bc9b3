// Training the token statistics from sample files: shared by the trainer,
// which writes data/token_stats.txt, and the accuracy benchmark, which trains
// on part of the samples in memory and tests on the rest.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detectors/classifier.h"

namespace langscope::training {

struct Sample {
  std::string language;
  std::filesystem::path path;
};

// The sample files of a samples folder: its LANGUAGES.tsv (a header row, then
// folder<TAB>language) names one folder per language. Files are listed in
// name order within each language. Errors are returned as text.
struct SampleList {
  std::vector<Sample> samples;
  std::string error;
};
SampleList list_samples(const std::filesystem::path& root);

// The names of a list file: one a line, "#" starting a comment line.
std::vector<std::string> read_name_list(const std::filesystem::path& file);

// A sample's text as the classifier would see it: cut at the content limit.
// Nothing when the file cannot be read or is not UTF-8, since detection
// never hands such a file to the classifier.
std::optional<std::string> read_sample(const std::filesystem::path& file);

struct TokenCounts {
  std::unordered_map<std::string, std::uint64_t> tokens;
  std::uint64_t total = 0;
};

void count_tokens(std::string_view text, TokenCounts& counts);

using Model = std::map<std::string, TokenCounts, std::less<>>;

// Writes the statistics of the listed languages, in list order; a language
// without counts is left out.
void write_stats(std::ostream& out, const std::vector<std::string>& languages, const Model& model);

// A model's ln(n / N) values in memory, in the shape classify_with wants.
class TrainedMaps {
 public:
  using Map = std::unordered_map<std::string_view, double>;

  explicit TrainedMaps(const Model& model);

  std::string_view key(std::string_view token) const { return token; }
  const Map* find(std::string_view language) const;
  double log_prob(const Map& map, std::string_view token) const {
    const auto found = map.find(token);
    return found == map.end() ? UNKNOWN_TOKEN_LOG_PROB : found->second;
  }

 private:
  std::map<std::string, Map, std::less<>> maps_;
};

}  // namespace langscope::training
