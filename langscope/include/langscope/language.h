#pragma once

// The registry of language names. Every name any detector returns is a key
// here; names are ASCII display names ("C++", "Graphviz (DOT)") compared byte
// for byte, case-sensitively.

#include <span>
#include <string_view>
#include <variant>

namespace langscope {

// The error of Language::try_from.
struct LanguageNotFound {
  static constexpr std::string_view message = "Language not found";
};

// One registry entry. Its name is a static string that lives as long as the
// program.
struct Language {
  std::string_view name;

  // The registry entry registered under exactly `name`.
  static std::variant<Language, LanguageNotFound> try_from(std::string_view name);
};

// All registered languages, sorted by the bytes of their names.
extern const std::span<const Language> LANGUAGE_INFO;

}  // namespace langscope
