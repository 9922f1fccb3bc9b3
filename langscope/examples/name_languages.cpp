// name_languages PATH...: prints "PATH: LANGUAGE" for each file, or "PATH:"
// when no language can be named; a file that cannot be read is reported on
// standard error and makes the status 1.

#include <langscope/langscope.h>

#include <iostream>
#include <variant>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const auto result = langscope::detect(argv[i]);
    if (const auto* error = std::get_if<langscope::IoError>(&result)) {
      std::cerr << argv[i] << ": " << error->message << "\n";
      status = 1;
      continue;
    }
    std::cout << argv[i] << ":";
    if (const auto* found = std::get_if<langscope::LanguageDetection>(&result)) {
      // Every name detect gives is in the registry; a caller that keeps names
      // (a settings file, a menu) checks them the same way.
      if (std::holds_alternative<langscope::Language>(
              langscope::Language::try_from(found->language))) {
        std::cout << " " << found->language;
      }
    }
    std::cout << "\n";
  }
  return status;
}
