// The 10,000-line file pair the window benchmarks open.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace twinpane::bench {

// A 10,000-line source file and a copy with one word changed every 100 lines, first on line 51.
inline void write_large_pair(const std::filesystem::path& source,
                             const std::filesystem::path& other) {
  std::ofstream a(source);
  std::ofstream b(other);
  for (int i = 0; i < 10000; ++i) {
    // Short lines, so that the changed word shows in the window without scrolling sideways.
    std::string rest = "(total, " + std::to_string(i % 7) + ")\n";
    a << "total = step" << rest;
    b << "total = " << (i % 100 == 50 ? "stage" : "step") << rest;
  }
}

}  // namespace twinpane::bench
