/*
 * Turns descriptions of texts into `SentText` objects and rebuilds a changed text by copying the
 * two kept ends of its base around a new middle. `SentTexts::receive` checks only the
 * description's form and finds the base by number; `SentText::text` later does the copying,
 * through `make_locked` and `apply_text_change`. Offsets arrive in UTF-16 units while texts are
 * stored as UTF-8, so the helpers first convert units to bytes. Each `SentText` guards its lazily
 * made state with its own mutex, but `kept_` has no lock.
 */
#include "shell/sent_texts.h"

#include <utility>
#include <vector>

namespace twinpane::shell {
namespace {

// Reads the length from the lead byte alone, so the caller must stand at the start of a character:
// 0xC3 gives 2, 0xF0 gives 4.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// A four-byte sequence is a surrogate pair in UTF-16; every shorter one is a single unit.
std::uint64_t utf16_units(std::size_t bytes) {
  return bytes == 4 ? 2 : 1;
}

// Takes only non-negative integers, so 7.0 and "7" give nothing. The sign is checked before the
// cast, which would turn -1 into a huge count.
std::optional<std::uint64_t> count(const nlohmann::ordered_json& description, const char* key) {
  auto found = description.find(key);
  if (found == description.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto value = found->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// For "aé😀" (1, 2 and 4 bytes), 2 units give 3 bytes and 4 units give 7, but 3 units would split
// the surrogate pair and give nothing.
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

// Steps back over continuation bytes (10xxxxxx) to find each character's lead byte, so cost
// follows the length of the tail, not of the text.
std::optional<std::size_t> trailing_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = text.size();
  while (units > 0) {
    if (at == 0) return std::nullopt;
    std::size_t lead = at - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t length = at - lead;
    if (utf16_units(length) > units) return std::nullopt;
    units -= utf16_units(length);
    at = lead;
  }
  return text.size() - at;
}

std::optional<std::string> apply_text_change(std::string_view base, std::uint64_t head,
                                             std::uint64_t tail, std::string_view middle) {
  std::optional<std::size_t> head_bytes = leading_bytes(base, head);
  std::optional<std::size_t> tail_bytes = trailing_bytes(base, tail);
  // Both ends may fit on their own and still overlap: in "abcd" a head of 3 and a tail of 2 need 5
  // bytes of 4. Head 1 and tail 1 around "X" give "aXd".
  if (!head_bytes || !tail_bytes || *head_bytes + *tail_bytes > base.size()) return std::nullopt;
  std::string text;
  text.reserve(*head_bytes + middle.size() + *tail_bytes);
  text.append(base.substr(0, *head_bytes));
  text.append(middle);
  text.append(base.substr(base.size() - *tail_bytes));
  return text;
}

SentText::SentText(std::string whole) : made_(true), text_(std::move(whole)) {}

SentText::SentText(Borrowed whole) : made_(true), borrowed_(whole.text) {}

SentText::SentText(std::shared_ptr<const SentText> base, std::uint64_t head, std::uint64_t tail,
                   std::string middle)
    : base_(std::move(base)), head_(head), tail_(tail), middle_(std::move(middle)) {}

SentText::~SentText() {
  // A chain of changes none of which was made is let go link by link, not by recursion.
  SentTextPtr base = std::move(base_);
  // A count of 1 means this is the last holder, so the link's own base is taken out before the
  // link dies and its destructor finds nothing to follow. A link held elsewhere ends the walk.
  while (base && base.use_count() == 1) {
    SentTextPtr older;
    {
      std::lock_guard lock(base->mutex_);
      older = std::move(base->base_);
    }
    base = std::move(older);
  }
}

std::optional<std::string_view> SentText::text() const {
  // The bases not yet made, newest first, held so that none goes away meanwhile. They are made
  // oldest first, each from one already made, so a long chain needs no deep recursion.
  std::vector<SentTextPtr> unmade;
  SentTextPtr next;
  {
    std::lock_guard lock(mutex_);
    if (made_) return borrowed_ ? borrowed_ : text_;
    next = base_;
  }
  while (next) {
    SentTextPtr older;
    {
      std::lock_guard lock(next->mutex_);
      // Everything older than a made text is no longer needed, so the walk ends here, with `next`
      // still holding that text.
      if (next->made_) break;
      older = next->base_;
    }
    unmade.push_back(std::move(next));
    next = std::move(older);
  }
  for (auto base = unmade.rbegin(); base != unmade.rend(); ++base) {
    std::lock_guard lock((*base)->mutex_);
    // Checked again under the lock, since another thread may have made it after the walk passed.
    if (!(*base)->made_) (*base)->make_locked();
  }
  std::lock_guard lock(mutex_);
  if (!made_) make_locked();
  // Never changed once made, so the text is read without the lock from here on.
  return text_;
}

// The base's mutex is taken while this one's is held, always from newer to older, so two threads
// cannot wait on each other.
void SentText::make_locked() const {
  std::optional<std::string_view> base = base_ ? base_->text() : std::nullopt;
  if (base) text_ = apply_text_change(*base, head_, tail_, middle_);
  // Set even when the change did not fit: `text_` then stays empty, and texts based on this one
  // come out empty too.
  made_ = true;
  // Only now may the base go, because the view copied from above points into its text.
  base_.reset();
  std::string().swap(middle_);
}

void SentTexts::hold(const std::string& name, std::uint64_t id, std::string_view text) {
  std::deque<Kept>& held = kept_[name];
  // With a limit of 0 the size test holds even for an empty queue, so the second test keeps
  // `pop_front` off it.
  if (held.size() >= kept_per_name_ && !held.empty()) held.pop_front();
  if (kept_per_name_ > 0) {
    held.push_back({id, std::make_shared<const SentText>(SentText::Borrowed{text})});
  }
}

std::variant<SentTextPtr, TextRefusal> SentTexts::receive(const std::string& name,
                                                          nlohmann::ordered_json description,
                                                          std::uint64_t id) {
  if (!description.is_object()) return TextRefusal::Malformed;
  SentTextPtr text;
  // A description with both "text" and "base" is read as a whole text.
  if (auto whole = description.find("text"); whole != description.end()) {
    if (!whole->is_string()) return TextRefusal::Malformed;
    text = std::make_shared<const SentText>(std::move(whole->get_ref<std::string&>()));
  } else {
    std::optional<std::uint64_t> base_id = count(description, "base");
    std::optional<std::uint64_t> head = count(description, "head");
    std::optional<std::uint64_t> tail = count(description, "tail");
    auto middle = description.find("middle");
    if (!base_id || !head || !tail || middle == description.end() || !middle->is_string()) {
      return TextRefusal::Malformed;
    }
    SentTextPtr base;
    if (auto held = kept_.find(name); held != kept_.end()) {
      for (const Kept& kept : held->second) {
        // Runs on to the end, so if a number was kept twice, the newer text wins.
        if (kept.id == *base_id) base = kept.text;
      }
    }
    if (!base) return TextRefusal::UnknownBase;
    text = std::make_shared<const SentText>(std::move(base), *head, *tail,
                                            std::move(middle->get_ref<std::string&>()));
  }
  // Reached only by accepted texts, so a refusal drops nothing. The base was looked up before the
  // oldest is dropped, so even with a limit of 1 a change can build on the text it replaces.
  std::deque<Kept>& held = kept_[name];
  if (held.size() >= kept_per_name_ && !held.empty()) held.pop_front();
  if (kept_per_name_ > 0) held.push_back({id, text});
  return text;
}

}  // namespace twinpane::shell
