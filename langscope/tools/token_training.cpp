/*
 * Turns folders of sample files into token counts per language, and those counts into log
 * probabilities. Paths from list_samples go through read_sample, and count_tokens adds each text
 * to a language's entry in the model. The finished model is then written as text by write_stats or
 * held in memory by TrainedMaps; both use ln(n / total) and leave out a language whose total is
 * zero.
 */
#include "token_training.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "lib/pipeline.h"
#include "reader.h"
#include "token_stats_format.h"
#include "tokenizer/kept_tokens.h"

namespace langscope::training {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// The shortest text that reads back as the same double.
std::string exact(double value) {
  char text[40];
  // Seventeen significant digits restore any double, so the last pass is always exact. Shorter
  // values stop early: ln(1/1) is written as "0" at once.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace

SampleList list_samples(const std::filesystem::path& root) {
  SampleList list;
  std::ifstream index(root / "LANGUAGES.tsv");
  if (!index) {
    list.error = "cannot read " + (root / "LANGUAGES.tsv").string();
    return list;
  }
  std::string line;
  std::getline(index, line);  // header row
  while (std::getline(index, line)) {
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      list.error = "no tab in " + (root / "LANGUAGES.tsv").string() + ": " + line;
      return list;
    }
    const auto folder = root / line.substr(0, tab);
    const auto language = line.substr(tab + 1);
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, so the error is checked after the loop.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (error) {
      list.error = "cannot list " + folder.string() + ": " + error.message();
      return list;
    }
    // Directory order is unspecified; sorting gives the same list on each run.
    std::sort(files.begin(), files.end());
    for (auto& file : files) list.samples.push_back({language, std::move(file)});
  }
  return list;
}

std::vector<std::string> read_name_list(const std::filesystem::path& file) {
  std::vector<std::string> names;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') names.push_back(line);
  }
  return names;
}

std::optional<std::string> read_sample(const std::filesystem::path& file) {
  auto text = read_file(file);
  // The whole file is checked before the cut, so a bad byte beyond the limit also rejects it.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  text->resize(truncate_to_char_boundary(*text, CONTENT_LIMIT).size());
  return text;
}

void count_tokens(std::string_view text, TokenCounts& counts) {
  for_each_kept_token(text, [&counts](std::string_view token) {
    // Both counts grow together, which keeps total equal to the sum over tokens across repeated
    // calls.
    ++counts.tokens[std::string(token)];
    ++counts.total;
  });
}

void write_stats(std::ostream& out, const std::vector<std::string>& languages, const Model& model) {
  out << "# Token statistics of the classifier, written by langscope_train_tokens.\n"
         "# =language<TAB>kept tokens in its samples, then lines of\n"
         "# ln(n / N)<TAB>tokens with that value (\\xHH escapes blanks and controls).\n";
  for (const auto& language : languages) {
    const auto found = model.find(language);
    if (found == model.end() || found->second.total == 0) continue;
    const auto& counts = found->second;
    // Most frequent first, then by token bytes, so the file is stable.
    std::map<std::uint64_t, std::vector<std::string_view>, std::greater<>> by_count;
    for (const auto& [token, n] : counts.tokens) by_count[n].push_back(token);
    out << '=' << language << '\t' << counts.total << '\n';
    for (auto& [n, tokens] : by_count) {
      std::sort(tokens.begin(), tokens.end());
      // The casts avoid integer division, which would give 0 for n below the total. With n = 2 and
      // a total of 8 the value is ln(0.25), about -1.386.
      const double value = std::log(static_cast<double>(n) / static_cast<double>(counts.total));
      out << exact(value) << '\t';
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        out << (i == 0 ? "" : " ") << stats_format::escape(tokens[i]);
      }
      out << '\n';
    }
  }
}

// The inner maps are keyed by views of the model's token strings, so the model must outlive this
// object and keep its tokens.
TrainedMaps::TrainedMaps(const Model& model) {
  for (const auto& [language, counts] : model) {
    if (counts.total == 0) continue;
    auto& map = maps_[language];
    for (const auto& [token, n] : counts.tokens) {
      map[token] = std::log(static_cast<double>(n) / static_cast<double>(counts.total));
    }
  }
}

// Null means that the language has no map; a token absent from an existing map is handled by
// log_prob instead.
const TrainedMaps::Map* TrainedMaps::find(std::string_view language) const {
  const auto found = maps_.find(language);
  return found == maps_.end() ? nullptr : &found->second;
}

}  // namespace langscope::training
