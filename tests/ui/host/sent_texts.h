// Long texts the page has sent before, kept so that its next call can send
// only the stretch that changed. Every keystroke re-sends both editors'
// texts; at ten thousand lines that is a megabyte through the browser's
// fetch, which costs more than the diff itself. The page asks for this
// shortening only over HTTP, so the command handler still receives whole
// texts, exactly as the window's bridge delivers them.
//
// A call names a text in one of two ways:
//   {"text": "..."}                                       the whole text
//   {"base": 7, "head": 120, "tail": 4000, "middle": "..."}
// the second meaning the first `head` and the last `tail` UTF-16 code units
// of the text this host numbered 7, with `middle` between them. The host
// numbers each text it rebuilds and tells the page those numbers in its
// answer; a number it no longer holds is answered with a request to resend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace page_host {

// Why a text could not be rebuilt.
enum class TextRefusal {
  Malformed,    // not one of the two forms, or offsets that do not fit the base
  UnknownBase,  // the base is no longer (or never was) held: send the whole text
};

// Byte counts of the first (or last) `units` UTF-16 code units of a UTF-8
// text; nothing when that many units end inside a character or run past it.
std::optional<std::size_t> leading_bytes(std::string_view text, std::uint64_t units);
std::optional<std::size_t> trailing_bytes(std::string_view text, std::uint64_t units);

class SentTexts {
 public:
  // Enough for both texts of the last few calls still in flight.
  static constexpr std::size_t KEPT = 8;

  struct Rebuilt {
    std::uint64_t id;
    std::string text;
  };

  // Rebuilds one text from its description and keeps it under a new number.
  std::variant<Rebuilt, TextRefusal> rebuild(const nlohmann::ordered_json& description);

 private:
  const std::string* find(std::uint64_t id) const;

  std::deque<Rebuilt> kept_;
  std::uint64_t next_id_ = 1;
};

}  // namespace page_host
