#include "langscope/langscope.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "detectors/classifier.h"
#include "detectors/extensions.h"
#include "detectors/heuristics.h"
#include "detectors/interpreters.h"
#include "lib/pipeline.h"
#include "reader.h"

namespace langscope {
namespace {

// The last normal component of the path: trailing separators and "." do not
// count, and a path that ends in ".." or a root, or is empty, has none.
std::optional<std::string> final_component(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts(path.begin(), path.end());
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
  if (parts.empty()) return std::nullopt;
  const auto& last = parts.back();
  if (last == ".." || last == path.root_name() || last == path.root_directory()) {
    return std::nullopt;
  }
  return last.native();
}

// Rewinding is how the text step gets back to byte 0 after the interpreter
// step. A pipe or a process substitution ("twinpane <(git show HEAD:a.c) a.c")
// cannot seek, so until a rewind has succeeded every byte read is kept, and a
// failed seek is answered by reading those bytes again. For a regular file
// that is at most the few buffers of the interpreter step.
class ReplayingSource final : public ByteSource {
 public:
  explicit ReplayingSource(ByteSource& inner) : inner_(inner) {}

  std::variant<std::size_t, IoError> read(std::span<char> into) override {
    if (replay_at_ < seen_.size()) {
      const auto count = std::min(into.size(), seen_.size() - replay_at_);
      std::copy_n(seen_.data() + replay_at_, count, into.data());
      replay_at_ += count;
      return count;
    }
    auto got = inner_.read(into);
    if (const auto* count = std::get_if<std::size_t>(&got); count != nullptr && recording_) {
      seen_.append(into.data(), *count);
      replay_at_ = seen_.size();
    }
    return got;
  }

  std::optional<IoError> rewind() override {
    if (!inner_.rewind()) {
      seen_.clear();
      replay_at_ = 0;
      recording_ = false;
      return std::nullopt;
    }
    replay_at_ = 0;
    return std::nullopt;
  }

 private:
  ByteSource& inner_;
  std::string seen_;
  std::size_t replay_at_ = 0;
  bool recording_ = true;
};

// What the name left to decide: the candidates of its extension, if any.
struct Undecided {
  std::vector<std::string_view> candidates;
  std::optional<std::string_view> extension;
};

// The steps that need only the path: a final answer, or what is left.
std::variant<DetectResult, Undecided> detect_by_name(const std::filesystem::path& path) {
  const auto name = final_component(path);
  if (!name) return DetectResult{std::monostate{}};

  // A name that is not UTF-8 has no file name and no extension to look up.
  Undecided left;
  if (is_valid_utf8(*name)) {
    if (const auto language = lookup_filename(*name)) {
      return DetectResult{LanguageDetection{Strategy::ByFileName, *language}};
    }
    left.extension = get_extension(*name);
    if (left.extension) {
      if (const auto listed = lookup_extension(*left.extension)) {
        left.candidates.assign(listed->begin(), listed->end());
      }
    }
    if (left.candidates.size() == 1) {
      return DetectResult{LanguageDetection{Strategy::ByExtension, left.candidates.front()}};
    }
  }
  return left;
}

// Steps 3 to 5: everything that needs the file's bytes.
DetectResult detect_by_content(ByteSource& source, Undecided left) {
  BufferedReader reader(source);
  auto candidates = std::move(left.candidates);

  auto interpreted = get_languages_from_shebang(reader);
  if (auto* error = std::get_if<IoError>(&interpreted)) return std::move(*error);
  candidates = filter_candidates(candidates, std::get<CandidateList>(interpreted));
  if (candidates.size() == 1) return LanguageDetection{Strategy::ByShebang, candidates.front()};

  if (auto error = reader.rewind()) return std::move(*error);
  auto read = reader.read_to_string();
  if (auto* error = std::get_if<IoError>(&read)) return std::move(*error);
  const auto text = truncate_to_char_boundary(std::get<std::string>(read), CONTENT_LIMIT);

  if (candidates.size() >= 2 && left.extension) {
    candidates = filter_candidates(
        candidates, get_languages_from_heuristics(*left.extension, candidates, text));
  }
  if (candidates.empty()) return std::monostate{};
  if (candidates.size() == 1) return LanguageDetection{Strategy::ByHeuristics, candidates.front()};
  return LanguageDetection{Strategy::ByClassifier, classify(text, candidates)};
}

}  // namespace

DetectResult detect(const std::filesystem::path& path) {
  auto by_name = detect_by_name(path);
  if (auto* done = std::get_if<DetectResult>(&by_name)) return std::move(*done);
  auto opened = FileSource::open(path);
  if (auto* error = std::get_if<IoError>(&opened)) return std::move(*error);
  ReplayingSource source(std::get<FileSource>(opened));
  return detect_by_content(source, std::get<Undecided>(std::move(by_name)));
}

DetectResult detect(const std::filesystem::path& path, std::string_view content) {
  auto by_name = detect_by_name(path);
  if (auto* done = std::get_if<DetectResult>(&by_name)) return std::move(*done);
  MemorySource source(content);
  return detect_by_content(source, std::get<Undecided>(std::move(by_name)));
}

}  // namespace langscope
