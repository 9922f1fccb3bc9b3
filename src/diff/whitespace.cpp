#include "diff/whitespace.h"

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

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of every byte of `x` that is white space, and no other bit. Tab to carriage
// return are 0x09 to 0x0D: each byte with its high bit forced on keeps it, less 9, when the byte
// was at least 9, and less 14 when it was at least 14, and no borrow crosses into the next byte.
// A space is a zero byte of x ^ 0x20..., found exactly: the low seven bits plus 0x7F reach the
// high bit unless they were all zero.
uint64_t space_bytes(uint64_t x) {
  const uint64_t lifted = x | kHigh;
  const uint64_t controls = (lifted - 0x09 * kOnes) & ~(lifted - 0x0E * kOnes) & ~x & kHigh;
  const uint64_t z = x ^ (0x20 * kOnes);
  const uint64_t spaces = ~(((z & ~kHigh) + ~kHigh) | z) & kHigh;
  return controls | spaces;
}

}  // namespace

// The bytes kept are gathered into eight-byte words as if they had been copied out, so that
// where the white space fell does not matter, and each full word is mixed in as hash_bytes does.
// Eight bytes are read at a time: a stretch without white space goes in whole, indentation is
// passed over whole, and only words holding both are taken byte by byte, without a branch per
// byte.
uint64_t hash_without_space(std::string_view line) {
  static_assert(std::endian::native == std::endian::little,
                "the eight bytes read at once must be in text order from the low byte up");
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  uint64_t h = 0x2545f4914f6cdd1dULL;
  uint64_t word = 0;  // kept bytes not yet mixed in, from the low byte up
  unsigned fill = 0;  // bits of `word` in use, always below 64
  size_t kept = 0;
  const auto mix = [&](uint64_t full) {
    h = std::rotl((h ^ full) * kMul, 29);
    kept += 8;
  };
  const auto keep_byte = [&](uint64_t byte, uint64_t keep) {
    word |= (byte * keep) << fill;
    fill += static_cast<unsigned>(8 * keep);
    if (fill == 64) {
      mix(word);
      word = 0;
      fill = 0;
    }
  };
  const char* const p = line.data();
  const size_t n = line.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    const uint64_t spaces = space_bytes(v);
    if (spaces == 0) {
      if (fill == 0) {
        mix(v);
      } else {
        mix(word | (v << fill));
        word = v >> (64 - fill);
      }
    } else if (spaces != kHigh) {
      for (unsigned k = 0; k < 8; ++k) {
        keep_byte((v >> (8 * k)) & 0xFF, ((~spaces) >> (8 * k + 7)) & 1);
      }
    }
  }
  for (; i < n; ++i) keep_byte(static_cast<unsigned char>(p[i]), space_at(p[i]) ? 0 : 1);
  if (fill > 0) h = std::rotl((h ^ word) * kMul, 29);
  return mix64(h ^ ((kept + fill / 8) * kMul));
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
