// langscope [--strategy] PATH...
//
// Prints one line per path: "PATH: LANGUAGE", or "PATH:" when no language can
// be named, with " (STRATEGY)" after the language when asked. A path that
// cannot be read, or that leads to no file at all, is reported on standard
// error and the others still run; the exit status is then 1.

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <iostream>
#include <optional>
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

// detect names a file by its name alone when it can, without opening it, so
// it would name "missing.py" too. This tool answers questions about files
// that are there, so it asks first.
std::optional<langscope::IoError> unreachable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return langscope::io_error_from_errno(errno);
  return std::nullopt;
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
    auto missing = unreachable(path);
    const auto result =
        missing ? langscope::DetectResult{std::move(*missing)} : langscope::detect(path);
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
