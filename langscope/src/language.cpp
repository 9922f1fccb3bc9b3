/*
 * Turns a language name into a copy of its LANGUAGE_INFO entry, or into LanguageNotFound when the
 * search yields a null pointer.
 */
#include "langscope/langscope.h"

#include "detectors/table_search.h"

namespace langscope {

std::variant<Language, LanguageNotFound> Language::try_from(std::string_view name) {
  const Language* entry =
      detail::find_sorted(LANGUAGE_INFO, name, [](const Language& l) { return l.name; });
  if (entry == nullptr) return LanguageNotFound{};
  return *entry;
}

}  // namespace langscope
