// langscope names the programming or markup language of a file.
//
// detect(path) tries five strategies, cheapest first, and stops as soon as
// exactly one candidate language is left:
//
//   1. the file name ("Makefile", ".bashrc"), exactly;
//   2. the extension (".rs"); an extension of one language decides, and one of
//      several languages gives the candidates, in table order;
//   3. the interpreter line ("#!/usr/bin/env python3"), which narrows the
//      candidates, or supplies them when the name gave none;
//   4. content heuristics for the extension, which narrow them again;
//   5. the token classifier, which picks among whatever is left.
//
// The first two need only the name: a file they decide is never opened, so a
// missing "Makefile" is still named. The others read the file through one
// 8192-byte buffered reader; the whole file must be valid UTF-8, but
// heuristics and classifier look at its first 50 KiB only. Narrowing never
// empties the candidates and never adds a language the extension did not
// allow. No language is a normal result, not an error.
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

}  // namespace langscope
