#pragma once

// Name-based lookups: whole file names and extensions.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace langscope {

// An ordered list of candidate language names, a view into static data. The
// order is meaningful: the classifier breaks ties in favour of the earlier
// candidate, and every narrowing step keeps it.
using CandidateList = std::span<const std::string_view>;

struct FileNameEntry {
  std::string_view file_name;
  std::string_view language;
};

struct ExtensionEntry {
  std::string_view extension;  // begins with ".", never holds an ASCII capital
  CandidateList candidates;
};

// Exact, case-sensitive file names ("Makefile", ".bashrc"), sorted by bytes.
extern const std::span<const FileNameEntry> FILENAMES;
// Extensions with their candidates, sorted by bytes.
extern const std::span<const ExtensionEntry> EXTENSIONS;

// The longest key of EXTENSIONS, in bytes.
inline constexpr std::size_t MAX_EXTENSION_LENGTH = 20;

// The language of an exact file name, or nothing.
std::optional<std::string_view> lookup_filename(std::string_view file_name);

// The candidates of an extension key (with its dot, lower case), or nothing.
std::optional<CandidateList> lookup_extension(std::string_view extension);

// The EXTENSIONS key that a file name (final path component, UTF-8) ends in.
// A leading dot belongs to the name, not to an extension (".bashrc" and ".py"
// have none); ASCII letters compare case-insensitively; the longest known
// suffix that begins at a dot wins ("view.blade.php" gives ".blade.php", and
// "a.backup.py" gives ".py"). Returns the table's own key. Allocates nothing.
std::optional<std::string_view> get_extension(std::string_view file_name);

}  // namespace langscope
