/*
 * Turns a JSON description of a text, given whole or as an edit of an earlier one, into UTF-8
 * bytes and keeps the result as a base for later calls. Offsets count UTF-16 units while the
 * strings hold UTF-8, so they become byte counts before the head, middle and tail are spliced. A
 * refused description changes neither the kept texts nor the numbering.
 */
#include "sent_texts.h"

namespace page_host {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// A four-byte sequence is a surrogate pair in UTF-16; every shorter one is a
// single unit.
std::uint64_t utf16_units(std::size_t bytes) {
  return bytes == 4 ? 2 : 1;
}

// Negative numbers, fractions and strings come back as nothing, just like a missing key, so
// rebuild needs one check for them.
std::optional<std::uint64_t> count(const nlohmann::ordered_json& description, const char* key) {
  auto found = description.find(key);
  if (found == description.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

// Walks whole characters from the front. Over 'a', a two-byte and a four-byte character, two units
// give 3 bytes and four give 7; three would split the surrogate pair and give nothing.
std::optional<std::size_t> leading_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = 0;
  while (units > 0) {
    if (at >= text.size()) return std::nullopt;
    std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    if (utf16_units(length) > units || at + length > text.size()) return std::nullopt;
    units -= utf16_units(length);
    at += length;
  }
  return at;
}

std::optional<std::size_t> trailing_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = text.size();
  while (units > 0) {
    if (at == 0) return std::nullopt;
    // Backs over continuation bytes to the lead byte; the distance walked is the character's
    // length.
    std::size_t lead = at - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t length = at - lead;
    if (utf16_units(length) > units) return std::nullopt;
    units -= utf16_units(length);
    at = lead;
  }
  return text.size() - at;
}

std::variant<SentTexts::Rebuilt, TextRefusal> SentTexts::rebuild(
    const nlohmann::ordered_json& description) {
  if (!description.is_object()) return TextRefusal::Malformed;
  std::string text;
  if (auto whole = description.find("text"); whole != description.end()) {
    if (!whole->is_string()) return TextRefusal::Malformed;
    text = whole->get<std::string>();
  } else {
    std::optional<std::uint64_t> base_id = count(description, "base");
    std::optional<std::uint64_t> head = count(description, "head");
    std::optional<std::uint64_t> tail = count(description, "tail");
    auto middle = description.find("middle");
    if (!base_id || !head || !tail || middle == description.end() || !middle->is_string()) {
      return TextRefusal::Malformed;
    }
    const std::string* base = find(*base_id);
    if (base == nullptr) return TextRefusal::UnknownBase;
    std::optional<std::size_t> head_bytes = leading_bytes(*base, *head);
    std::optional<std::size_t> tail_bytes = trailing_bytes(*base, *tail);
    // Head and tail may meet but not overlap: on "abcde", 3 and 2 fit, 3 and 3 are refused.
    if (!head_bytes || !tail_bytes || *head_bytes + *tail_bytes > base->size()) {
      return TextRefusal::Malformed;
    }
    const std::string& between = middle->get_ref<const std::string&>();
    text.reserve(*head_bytes + between.size() + *tail_bytes);
    text.append(*base, 0, *head_bytes);
    text.append(between);
    text.append(*base, base->size() - *tail_bytes, *tail_bytes);
  }
  // The ninth text pushes out the first. That may be the base just used, whose bytes are already
  // copied into text.
  if (kept_.size() == KEPT) kept_.pop_front();
  kept_.push_back({next_id_++, text});
  return Rebuilt{kept_.back().id, std::move(text)};
}

const std::string* SentTexts::find(std::uint64_t id) const {
  for (const Rebuilt& kept : kept_) {
    if (kept.id == id) return &kept.text;
  }
  return nullptr;
}

}  // namespace page_host
