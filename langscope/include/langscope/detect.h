// detect(path): the language of one file, the entry point of langscope.
//
// The strategies run cheapest first and stop as soon as one candidate is left:
// file name, extension, interpreter line, content heuristics, token
// classifier (langscope.h tells how each decides). A file that the name or a
// single-language extension decides is never opened, so a missing "Makefile"
// is still named. Otherwise the file is read once through one 8192-byte
// buffered reader shared by the interpreter step and the text step; the whole
// file must be valid UTF-8, but heuristics and classifier see only its first
// CONTENT_LIMIT bytes. A file that cannot seek (a pipe, "<(...)") is read
// again from what the interpreter step kept. No language is a normal result,
// not an error.
//
// detect keeps no state between calls and may run on several threads at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "langscope/reader.h"  // IoError: "{os text} (os error {n})" or not UTF-8

namespace langscope {

enum class Strategy { ByFileName, ByExtension, ByShebang, ByHeuristics, ByClassifier };

struct LanguageDetection {
  Strategy strategy;
  std::string_view language;  // a name from the static language tables
};

// std::monostate: no language could be named.
using DetectResult = std::variant<std::monostate, LanguageDetection, IoError>;

DetectResult detect(const std::filesystem::path& path);

// The same steps for a file whose bytes the caller has already read:
// `content` stands for what reading `path` would give, and the file is not
// opened. A pipe or a process substitution gives its bytes only once, so a
// caller that read one for its text can still have its language named.
DetectResult detect(const std::filesystem::path& path, std::string_view content);

}  // namespace langscope
