#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace twinpane::diff {

// A fast non-cryptographic hash for line and word texts: eight bytes per multiply, with a final
// avalanche so that the low bits used as table slots depend on every input byte. Hash values
// never reach a result; they only place items in tables.
inline uint64_t mix64(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

inline uint64_t hash_bytes(std::string_view text) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x2545f4914f6cdd1dULL ^ (n * kMul);
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = std::rotl((h ^ v) * kMul, 29);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    h = std::rotl((h ^ v) * kMul, 29);
  }
  return mix64(h);
}

inline uint64_t hash_item(std::string_view text) {
  return hash_bytes(text);
}
inline uint64_t hash_item(uint32_t id) {
  return mix64(id + 0x9e3779b97f4a7c15ULL);
}

// Smallest power of two that leaves a table of `count` entries at most half full.
inline size_t table_capacity(size_t count) {
  return std::bit_ceil(count * 2 + 16);
}

}  // namespace twinpane::diff

namespace twinpane::diff {

// Gives each distinct text a small integer id, in order of first appearance. Diffing ids instead
// of texts gives the same script (equal texts, equal ids) while comparisons and hashing inside
// the search touch four bytes instead of the text. The table grows as distinct texts arrive, so
// inputs with few distinct texts (the words of source code) keep it small.
class TextInterner {
 public:
  uint32_t intern(std::string_view text) { return intern(text, hash_bytes(text)); }

  uint32_t intern(std::string_view text, uint64_t hash) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const uint32_t tag = tag_of(text, hash);
    const uint64_t head = head_of(text);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.id_plus_one == 0) {
        const auto id = static_cast<uint32_t>(texts_.size());
        slot = {tag, id + 1, head};
        texts_.push_back(text);
        return id;
      }
      // The tag holds the length and the head the first eight bytes, so a text of at most eight
      // bytes is settled in the slot without reading the text it is compared with: the first
      // occurrences of a block's words lie all over the block and miss the cache.
      if (slot.tag == tag && slot.head == head &&
          (text.size() <= 8 || same_text(texts_[slot.id_plus_one - 1], text))) {
        return slot.id_plus_one - 1;
      }
    }
  }

  // The id of a text already interned, or nothing; never adds the text.
  std::optional<uint32_t> find(std::string_view text, uint64_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t tag = tag_of(text, hash);
    const uint64_t head = head_of(text);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.id_plus_one == 0) return std::nullopt;
      if (slot.tag == tag && slot.head == head &&
          (text.size() <= 8 || same_text(texts_[slot.id_plus_one - 1], text))) {
        return slot.id_plus_one - 1;
      }
    }
  }

  // A hint that `hash` is looked up soon: large tables miss the cache on nearly every lookup, and
  // asking for the slot ahead of time overlaps those misses.
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }

  void reserve(size_t distinct) {
    texts_.reserve(distinct);
    if (distinct * 2 > slots_.size()) grow(std::bit_ceil(distinct * 2));
  }

  size_t size() const { return texts_.size(); }

 private:
  struct Slot {
    uint32_t tag;          // high bits of the hash, and the length (up to 255) in the low byte
    uint32_t id_plus_one;  // 0: empty
    uint64_t head;         // the first eight bytes of the text, zero-padded
  };

  static uint32_t tag_of(std::string_view text, uint64_t hash) {
    const size_t length = text.size() < 255 ? text.size() : 255;
    return (static_cast<uint32_t>(hash >> 32) & ~uint32_t{0xFF}) | static_cast<uint32_t>(length);
  }

  static uint64_t head_of(std::string_view text) {
    uint64_t head = 0;
    std::memcpy(&head, text.data(), text.size() < 8 ? text.size() : 8);
    return head;
  }

  // Most words are a few bytes long; comparing those in place is several times cheaper than a
  // call to the library's comparison, which dominated the interning of a large block.
  static bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() >= 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  void grow(size_t capacity = 0) {
    if (capacity == 0) capacity = slots_.empty() ? 1024 : slots_.size() * 2;
    slots_.assign(capacity, Slot{0, 0, 0});
    mask_ = capacity - 1;
    // The hashes are computed again rather than kept: a table grows a few times at most, and
    // keeping them would cost eight bytes per distinct text for the whole of its life.
    for (size_t id = 0; id < texts_.size(); ++id) {
      const uint64_t hash = hash_bytes(texts_[id]);
      size_t s = hash & mask_;
      while (slots_[s].id_plus_one != 0) s = (s + 1) & mask_;
      slots_[s] = {tag_of(texts_[id], hash), static_cast<uint32_t>(id + 1), head_of(texts_[id])};
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<std::string_view> texts_;
};

}  // namespace twinpane::diff
