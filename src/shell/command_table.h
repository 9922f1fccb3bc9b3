// The page's commands, each declared once as an entry of a table: its name, its typed arguments,
// whether a newer call makes an unanswered older one worthless, the thread it runs on, and the
// function that answers it. The window's bridge, the command thread and the page's test host
// all work from the table, so adding a command is one declaration in protocol.json (from which
// the build generates its `CommandDecl` and argument struct, shell/protocol_commands.h) and one
// function, paired with them by `make_command`.
//
// An argument struct lists its fields in `fields()`, in the order they are read; a call names
// only the first field that fails. A field is one of:
// - `std::string`: a string in the call's `args`;
// - `TextArg`: a string that may be long, such as an editor's whole text; it comes in `args` or
//   apart from them in the call's `texts` (see sent_texts.h), and is made whole where the command
//   runs, not where the call is read: for a command of the command thread, the window's thread
//   only reads the change;
// - `nlohmann::ordered_json`: any JSON value, as it arrived;
// - `std::optional` of one of these: an argument that may be left out (then empty), and must
//   have its type when given.
//
// Thread rule: reading a call (`Command::prepare`) is plain data handling, safe on any thread;
// the bridge does it on the window's thread. A prepared call runs once: in the window on the
// thread its command names (command_worker.h), elsewhere on the caller's thread (`run_command`,
// the page's test host).
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
#include "shell/sent_texts.h"

namespace twinpane::shell {

enum class RunsOn {
  // The shell's command thread: work that may take a while, such as a diff.
  CommandThread,
  // The window's thread, when every earlier call has been answered: work that touches the window.
  WindowThread,
};

// What a command is, apart from its arguments and function.
struct CommandDecl {
  std::string_view name;
  // A newer call of the command makes an unanswered older one worthless: a waiting one is
  // answered with SUPERSEDED_MESSAGE unrun, a running one is cancelled.
  bool newest_wins = false;
  RunsOn runs_on = RunsOn::CommandThread;
};

// A string argument that may be long. Made whole once, on the thread the command runs on.
class TextArg {
 public:
  TextArg() = default;
  explicit TextArg(std::string text) : text_(std::move(text)), view_(text_) {}
  explicit TextArg(SentTextPtr sent) : sent_(std::move(sent)) {}
  TextArg(TextArg&& other) noexcept { *this = std::move(other); }
  TextArg& operator=(TextArg&& other) noexcept;

  // Makes a text sent as a change whole; false when the change does not fit its base.
  bool make_whole();
  // The text; valid once `make_whole` has answered true, for as long as this lives.
  std::string_view view() const { return view_; }

 private:
  std::string text_;
  SentTextPtr sent_;
  std::string_view view_;
};

template <class Args, class T>
struct Field {
  std::string_view name;
  T Args::*member;
};

// The arguments of one call as they arrived: the short ones, and the long texts sent apart.
struct CallArgs {
  using Texts = std::vector<std::pair<std::string, SentTextPtr>>;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  Texts texts;
};

// One call with its arguments read, ready to run.
class PreparedCall {
 public:
  virtual ~PreparedCall() = default;
  // Makes the call's texts whole; false when one cannot be (the page then resends them whole).
  virtual bool make_texts_whole() = 0;
  // `cancel` is set once nobody wants the answer; the function may then stop early.
  virtual CommandReply run(const std::atomic<bool>& cancel) = 0;
};

using Prepared = std::variant<std::unique_ptr<PreparedCall>, CommandReply>;

struct Command {
  CommandDecl decl;
  // The arguments that may come as texts apart from `args`; a call sending any other text is
  // refused, so that only these names are ever held.
  std::vector<std::string_view> text_args;
  // Reads a call's arguments (taking them out of `call`), or answers the argument error.
  std::function<Prepared(CallArgs& call)> prepare;
};

using CommandTable = std::span<const Command>;

// The entry named `name` exactly, or null.
const Command* find_command(CommandTable table, std::string_view name);

// The answer to a command no entry names.
CommandReply command_not_found(std::string_view name);

// The answer to an argument that is missing or of another type.
CommandReply missing_argument(std::string_view command, std::string_view key);
CommandReply mistyped_argument(std::string_view command, std::string_view key,
                               std::string_view reason);

// Answers a call read from a message on the caller's thread: its settled answer, or the answer of
// running it with its texts made whole (the request to resend them when one cannot be). For
// carriers that run calls one at a time as they come, such as the page's test host.
CommandReply answer_here(Prepared prepared);

// Reads, runs and answers one call with no texts apart, on the caller's thread: for callers that
// have no bridge, such as tests.
CommandReply run_command(CommandTable table, std::string_view name,
                         nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                         const std::atomic<bool>* cancel = nullptr);

namespace detail {

// The JSON reader's own words for `value` not being a string.
std::string not_a_string(const nlohmann::ordered_json& value);

// Takes the argument `key` out of `call` into `out`, or answers why it cannot.
std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, std::string& out);
std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, TextArg& out);
std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, nlohmann::ordered_json& out);

// An argument that may be left out.
template <class T>
std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, std::optional<T>& out) {
  const bool given = (call.args.is_object() && call.args.contains(key)) ||
                     std::any_of(call.texts.begin(), call.texts.end(),
                                 [key](const auto& text) { return text.first == key; });
  if (!given) return std::nullopt;
  out.emplace();
  return read_argument(call, command, key, *out);
}

template <class Args, class Fn>
class TypedCall final : public PreparedCall {
 public:
  TypedCall(Args args, const Fn& fn) : args_(std::move(args)), fn_(fn) {}

  bool make_texts_whole() override {
    return std::apply(
        [this](const auto&... field) { return (make_whole(args_.*(field.member)) && ...); },
        Args::fields());
  }

  CommandReply run(const std::atomic<bool>& cancel) override { return fn_(args_, cancel); }

 private:
  static bool make_whole(TextArg& text) { return text.make_whole(); }
  static bool make_whole(std::optional<TextArg>& text) { return !text || text->make_whole(); }
  template <class T>
  static bool make_whole(T&) {
    return true;
  }

  Args args_;
  Fn fn_;
};

}  // namespace detail

// A table entry for the argument struct `Args` answered by `fn`, called as
// `fn(const Args&, const std::atomic<bool>& cancel)` and answering a CommandReply.
template <class Args, class Fn>
Command make_command(CommandDecl decl, Fn fn) {
  Command command{decl, {}, {}};
  std::apply(
      [&](const auto&... field) {
        [[maybe_unused]] auto note_text = [&](const auto& f) {
          using T = std::remove_cvref_t<decltype(std::declval<Args&>().*(f.member))>;
          if constexpr (std::is_same_v<T, TextArg> || std::is_same_v<T, std::optional<TextArg>>) {
            command.text_args.push_back(f.name);
          }
        };
        (note_text(field), ...);
      },
      Args::fields());
  command.prepare = [decl, fn = std::move(fn)]([[maybe_unused]] CallArgs& call) -> Prepared {
    Args args;
    std::optional<CommandReply> error;
    std::apply(
        [&]([[maybe_unused]] const auto&... field) {
          ((error = error
                        ? std::move(error)
                        : detail::read_argument(call, decl.name, field.name, args.*(field.member))),
           ...);
        },
        Args::fields());
    if (error) return std::move(*error);
    return std::make_unique<detail::TypedCall<Args, Fn>>(std::move(args), fn);
  };
  return command;
}

}  // namespace twinpane::shell
