// langscope [--strategy] PATH...
//
// Prints one line per path: "PATH: LANGUAGE", or "PATH:" when no language can
// be named, with " (STRATEGY)" after the language when asked. A path that
// cannot be read is reported on standard error and the others still run; the
// exit status is then 1.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "langscope/langscope.h"

namespace {

const char* strategy_name(langscope::Strategy strategy) {
  switch (strategy) {
    case langscope::Strategy::ByFileName:
      return "ByFileName";
    case langscope::Strategy::ByExtension:
      return "ByExtension";
    case langscope::Strategy::ByShebang:
      return "ByShebang";
    case langscope::Strategy::ByHeuristics:
      return "ByHeuristics";
    case langscope::Strategy::ByClassifier:
      return "ByClassifier";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Names the programming or markup language of each file.", "langscope"};
  bool show_strategy = false;
  std::vector<std::string> paths;
  app.add_flag("-s,--strategy", show_strategy, "also print which strategy decided");
  app.add_option("PATH", paths, "files to examine")->required();
  CLI11_PARSE(app, argc, argv);

  int status = 0;
  for (const auto& path : paths) {
    const auto result = langscope::detect(path);
    if (const auto* error = std::get_if<langscope::IoError>(&result)) {
      std::cout.flush();
      std::cerr << "langscope: " << path << ": " << error->message << "\n";
      status = 1;
      continue;
    }
    std::cout << path << ":";
    if (const auto* found = std::get_if<langscope::LanguageDetection>(&result)) {
      std::cout << " " << found->language;
      if (show_strategy) std::cout << " (" << strategy_name(found->strategy) << ")";
    }
    std::cout << "\n";
  }
  return status;
}
