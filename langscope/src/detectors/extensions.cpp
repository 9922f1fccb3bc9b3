#include "detectors/extensions.h"

#include <array>

#include "detectors/table_search.h"

namespace langscope {

std::optional<std::string_view> lookup_filename(std::string_view file_name) {
  const FileNameEntry* entry =
      detail::find_sorted(FILENAMES, file_name, [](const FileNameEntry& e) { return e.file_name; });
  if (entry == nullptr) return std::nullopt;
  return entry->language;
}

std::optional<CandidateList> lookup_extension(std::string_view extension) {
  const ExtensionEntry* entry = detail::find_sorted(
      EXTENSIONS, extension, [](const ExtensionEntry& e) { return e.extension; });
  if (entry == nullptr) return std::nullopt;
  return entry->candidates;
}

std::optional<std::string_view> get_extension(std::string_view file_name) {
  // A leading dot marks a hidden file, not an extension: ".bashrc" has none
  // and "..py" has ".py".
  if (file_name.empty() || file_name == ".") return std::nullopt;
  if (file_name.front() == '.') file_name.remove_prefix(1);

  // No key is longer than MAX_EXTENSION_LENGTH, so only the tail of the name
  // can match; folding just that tail keeps this free of allocation.
  const std::size_t tail_length = std::min(file_name.size(), MAX_EXTENSION_LENGTH);
  std::array<char, MAX_EXTENSION_LENGTH> folded{};
  const std::string_view tail = file_name.substr(file_name.size() - tail_length);
  for (std::size_t i = 0; i < tail_length; ++i) {
    const char c = tail[i];
    folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lowered(folded.data(), tail_length);

  // Left to right, so the longest suffix that starts at a dot wins.
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] != '.') continue;
    const ExtensionEntry* entry = detail::find_sorted(
        EXTENSIONS, lowered.substr(i), [](const ExtensionEntry& e) { return e.extension; });
    if (entry != nullptr) return entry->extension;
  }
  return std::nullopt;
}

}  // namespace langscope
