#include "diff/whitespace.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "diff/item_hash.h"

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

// The bytes kept are copied, without a branch, into a small buffer on the stack that stays in
// the cache, and mixed in eight at a time as hash_bytes does, a buffer's worth at a time; the
// hash thus depends on the kept bytes alone, not on where the white space fell. Copying every
// line into one store instead (comparable_lines) touched as much fresh memory as the text.
uint64_t hash_without_space(std::string_view line) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  constexpr size_t kBuffer = 256;
  std::array<char, kBuffer> kept;
  uint64_t h = 0x2545f4914f6cdd1dULL;
  size_t mixed = 0;
  const auto mix_words = [&](size_t count) {
    for (size_t i = 0; i + 8 <= count; i += 8) {
      uint64_t v;
      std::memcpy(&v, kept.data() + i, 8);
      h = std::rotl((h ^ v) * kMul, 29);
    }
    mixed += count;
  };
  size_t held = 0;
  for (const char c : line) {
    kept[held] = c;
    held += static_cast<size_t>(!space_at(c));
    if (held == kBuffer) {
      mix_words(kBuffer);
      held = 0;
    }
  }
  const size_t whole = held & ~size_t{7};
  mix_words(whole);
  if (held > whole) {
    uint64_t v = 0;
    std::memcpy(&v, kept.data() + whole, held - whole);
    h = std::rotl((h ^ v) * kMul, 29);
    mixed += held - whole;
  }
  return mix64(h ^ (mixed * kMul));
}

bool same_without_space(std::string_view a, std::string_view b) {
  // Lines found equal are mostly equal byte for byte.
  if (a == b) return true;
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && space_at(a[i])) ++i;
    while (j < b.size() && space_at(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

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
