#include "diff/whitespace.h"

#include <memory>

namespace twinpane::diff {

namespace {

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'})
    space[static_cast<unsigned char>(c)] = true;
  return space;
}();

bool space_at(char c) {
  return kSpace[static_cast<unsigned char>(c)];
}

}  // namespace

void comparable_lines(const std::vector<std::string_view>& lines, Whitespace choice,
                      std::unique_ptr<char[]>& store, std::vector<std::string_view>& out) {
  out.clear();
  out.reserve(lines.size());
  if (choice == Whitespace::AtLineEnd) {
    for (const std::string_view line : lines) out.push_back(without_trailing_space(line));
    return;
  }
  if (choice == Whitespace::Exact) {
    out = lines;
    return;
  }
  // Each line is copied without its white space: one pass that writes every byte and moves on
  // past the ones kept, with no branch to mispredict on the spaces of source code. The store is
  // taken once at the size of every line together, so that it never moves under the views
  // already made, and left uninitialised: pages never written cost no memory.
  size_t total = 0;
  for (const std::string_view line : lines) total += line.size();
  store = std::make_unique_for_overwrite<char[]>(total + 1);
  char* at = store.get();
  for (const std::string_view line : lines) {
    char* const from = at;
    for (const char c : line) {
      *at = c;
      at += static_cast<size_t>(!space_at(c));
    }
    out.emplace_back(from, static_cast<size_t>(at - from));
  }
}

}  // namespace twinpane::diff
