#include "diff/whitespace.h"

namespace twinpane::diff {

namespace {

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'})
    space[static_cast<unsigned char>(c)] = true;
  return space;
}();

bool space_at(std::string_view text, size_t i) {
  return kSpace[static_cast<unsigned char>(text[i])];
}

}  // namespace

void comparable_lines(const std::vector<std::string_view>& lines, Whitespace choice,
                      std::string& store, std::vector<std::string_view>& out) {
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
  // A line with white space inside is copied without it. The store is taken once at the size of
  // every line together, so that it never moves under the views already made; pages never
  // written cost no memory.
  size_t total = 0;
  for (const std::string_view line : lines) total += line.size();
  store.reserve(total);
  for (const std::string_view line : lines) {
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && space_at(line, begin)) ++begin;
    while (end > begin && space_at(line, end - 1)) --end;
    size_t i = begin;
    while (i < end && !space_at(line, i)) ++i;
    if (i == end) {
      out.push_back(line.substr(begin, end - begin));
      continue;
    }
    const size_t from = store.size();
    store.append(line.data() + begin, i - begin);
    for (; i < end; ++i) {
      if (!space_at(line, i)) store.push_back(line[i]);
    }
    out.emplace_back(store.data() + from, store.size() - from);
  }
}

}  // namespace twinpane::diff
