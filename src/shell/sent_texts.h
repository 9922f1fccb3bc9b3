// Long texts the page has sent before, kept so that its next call can send only the stretch that
// changed. Every diff the page asks for takes both editors' texts; at a hundred thousand lines
// that is megabytes, and reading them whole out of every message costs the window's thread more
// than the diff itself. A command never sees a change: each of its `TextArg`s (command_table.h)
// is made whole from these on the thread the command runs on.
//
// A call's `texts` names each long text in one of two ways:
//   {"id": 8, "text": "..."}                                       the whole text
//   {"id": 8, "base": 7, "head": 120, "tail": 4000, "middle": "..."}
// the second meaning the first `head` and the last `tail` UTF-16 code units (the page's own
// string offsets) of the text kept under number 7 for the same argument name, with `middle`
// between them. The page numbers its texts ("id"), and each carrier reads its calls in the order
// the page made them, so a change is always based on the text last sent under its name.
//
// A change is only read when it arrives; it is made whole when first asked for, which may be on
// another thread. So the window's thread does work in proportion to what changed, and the
// command thread copies the unchanged ends. A chain of changes none of which was asked for
// (edits whose diffs were skipped) is made whole in one go by the first that is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/protocol.h"

namespace twinpane::shell {

// The error a call gets when a text it sent as a change cannot be made whole here: its base is
// no longer held, or the change does not fit it. The page then sends its texts whole.
using protocol::RESEND_TEXTS_MESSAGE;

// Why a text could not be taken.
enum class TextRefusal {
  Malformed,    // not one of the two forms
  UnknownBase,  // the base is no longer (or never was) held: send the whole text
};

// Byte counts of the first (or last) `units` UTF-16 code units of a UTF-8 text; nothing when
// that many units end inside a character or run past it.
std::optional<std::size_t> leading_bytes(std::string_view text, std::uint64_t units);
std::optional<std::size_t> trailing_bytes(std::string_view text, std::uint64_t units);

// `base` with its first `head` and last `tail` UTF-16 units kept and `middle` between them;
// nothing when the two ends do not fall on whole characters of `base` or overlap.
std::optional<std::string> apply_text_change(std::string_view base, std::uint64_t head,
                                             std::uint64_t tail, std::string_view middle);

// One text as the page sent it. Safe to share between threads.
class SentText {
 public:
  explicit SentText(std::string whole);
  // A whole text held elsewhere, which must outlive this one (the startup record's texts, kept
  // for the life of the process): not copied.
  struct Borrowed {
    std::string_view text;
  };
  explicit SentText(Borrowed whole);
  SentText(std::shared_ptr<const SentText> base, std::uint64_t head, std::uint64_t tail,
           std::string middle);
  ~SentText();
  SentText(const SentText&) = delete;
  SentText& operator=(const SentText&) = delete;

  // The whole text; nothing when a change in its making did not fit its base. The first call
  // makes it (and any base not yet made), and lets go of the base. The view lasts as long as
  // this text.
  std::optional<std::string_view> text() const;

 private:
  // Makes this text from a base already made. Needs `mutex_`.
  void make_locked() const;

  mutable std::mutex mutex_;
  mutable bool made_ = false;
  mutable std::optional<std::string> text_;
  std::optional<std::string_view> borrowed_;
  mutable std::shared_ptr<const SentText> base_;
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  mutable std::string middle_;
};

using SentTextPtr = std::shared_ptr<const SentText>;

// The number under which a carrier holds the texts the page was given at start, before it has
// sent any: the page numbers its own texts from 1. Its first change of an editor's text can then
// be based on the text as it was loaded, instead of sending megabytes whole on the first key.
using protocol::START_TEXT_ID;

// The texts last sent under each argument name, by number. Used from one thread at a time.
class SentTexts {
 public:
  // Keeps the last `kept_per_name` texts of each name.
  explicit SentTexts(std::size_t kept_per_name) : kept_per_name_(kept_per_name) {}

  // Reads one text's description and keeps it under `id` for `name`. A change's fit to its base
  // is checked only when the text is made whole (`SentText::text`).
  std::variant<SentTextPtr, TextRefusal> receive(const std::string& name,
                                                 nlohmann::ordered_json description,
                                                 std::uint64_t id);

  // Keeps a whole text that the page did not send, under `id` for `name`: one that the page
  // received from the program and may base its first change on (see START_TEXT_ID). The text
  // is not copied and must outlive this.
  void hold(const std::string& name, std::uint64_t id, std::string_view text);

  void clear() { kept_.clear(); }

 private:
  struct Kept {
    std::uint64_t id;
    SentTextPtr text;
  };

  std::size_t kept_per_name_;
  std::map<std::string, std::deque<Kept>, std::less<>> kept_;
};

}  // namespace twinpane::shell
