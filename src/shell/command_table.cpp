/*
 * Finds commands by name, moves a call's arguments into typed fields, and runs calls on the
 * caller's thread for carriers that need no command thread. Since arguments are moved out, each
 * can be read only once per call. A text sent apart is stored as it came and built by
 * `make_whole`, which must succeed before the command's function runs; if it fails, the answer
 * asks for the texts again.
 */
#include "shell/command_table.h"

namespace twinpane::shell {

TextArg& TextArg::operator=(TextArg&& other) noexcept {
  // The view may point into the moved string, whose bytes a short-string move copies.
  const bool own = other.view_.data() == other.text_.data() && !other.sent_;
  // `own` has to be settled before this move, because afterwards `other.text_` no longer tells
  // where its bytes were.
  text_ = std::move(other.text_);
  sent_ = std::move(other.sent_);
  view_ = own ? std::string_view(text_) : other.view_;
  other.view_ = {};
  return *this;
}

// An inline text is whole from construction. One sent apart has an empty view until this succeeds,
// and a failure leaves the view as it was.
bool TextArg::make_whole() {
  if (!sent_) return true;
  std::optional<std::string_view> whole = sent_->text();
  if (!whole) return false;
  view_ = *whole;
  return true;
}

// The result points into the table, which therefore has to outlive every `BridgeCall` that holds
// it.
const Command* find_command(CommandTable table, std::string_view name) {
  for (const Command& command : table) {
    if (command.decl.name == name) return &command;
  }
  return nullptr;
}

CommandReply command_not_found(std::string_view name) {
  return CommandReply::error("command " + std::string(name) + " not found");
}

CommandReply mistyped_argument(std::string_view command, std::string_view key,
                               std::string_view reason) {
  return CommandReply::error("invalid args `" + std::string(key) + "` for command `" +
                             std::string(command) + "`: " + std::string(reason));
}

CommandReply missing_argument(std::string_view command, std::string_view key) {
  // For command `open` and key `path` the text reads: invalid args `path` for command `open`:
  // command open missing required key path.
  return mistyped_argument(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key));
}

CommandReply run_command(CommandTable table, std::string_view name, nlohmann::ordered_json args,
                         const std::atomic<bool>* cancel) {
  const Command* command = find_command(table, name);
  if (command == nullptr) return command_not_found(name);
  CallArgs call{std::move(args), {}};
  Prepared prepared = command->prepare(call);
  if (auto* error = std::get_if<CommandReply>(&prepared)) return std::move(*error);
  auto& ready = std::get<std::unique_ptr<PreparedCall>>(prepared);
  if (!ready->make_texts_whole()) return CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
  // Stands in for a missing flag, so that the function can always take `cancel` by reference. It
  // is static and constant, hence shared by all such calls.
  static const std::atomic<bool> never{false};
  return ready->run(cancel != nullptr ? *cancel : never);
}

CommandReply answer_here(Prepared prepared) {
  if (auto* settled = std::get_if<CommandReply>(&prepared)) return std::move(*settled);
  auto& ready = std::get<std::unique_ptr<PreparedCall>>(prepared);
  if (!ready->make_texts_whole()) return CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
  static const std::atomic<bool> never{false};
  return ready->run(never);
}

namespace detail {

std::string not_a_string(const nlohmann::ordered_json& value) {
  // The reader's own words for the mismatch, caught here so that no exception leaves the core.
  try {
    (void)value.get<std::string>();
  } catch (const nlohmann::ordered_json::exception& e) {
    return e.what();
  }
  // Reached only when `value` is a string after all; the caller here tests the type first.
  return {};
}

namespace {

// The argument `key` of the call's `args`, or null when it is missing.
nlohmann::ordered_json* find_argument(CallArgs& call, std::string_view key) {
  // `read_call` lets through `args` of any type when no texts come along, so an array or a number
  // ends up as a missing argument.
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

}  // namespace

std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, std::string& out) {
  nlohmann::ordered_json* value = find_argument(call, key);
  if (value == nullptr) return missing_argument(command, key);
  if (!value->is_string()) return mistyped_argument(command, key, not_a_string(*value));
  out = std::move(value->get_ref<std::string&>());
  return std::nullopt;
}

std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, TextArg& out) {
  // Texts sent apart win over `args`. The pointer is moved out while its name stays in the list.
  for (auto& [name, text] : call.texts) {
    if (name == key) {
      out = TextArg(std::move(text));
      return std::nullopt;
    }
  }
  std::string inline_text;
  if (auto error = read_argument(call, command, key, inline_text)) return error;
  out = TextArg(std::move(inline_text));
  return std::nullopt;
}

std::optional<CommandReply> read_argument(CallArgs& call, std::string_view command,
                                          std::string_view key, nlohmann::ordered_json& out) {
  nlohmann::ordered_json* value = find_argument(call, key);
  if (value == nullptr) return missing_argument(command, key);
  // A JSON null counts as given here; only an absent key is an error.
  out = std::move(*value);
  return std::nullopt;
}

}  // namespace detail

}  // namespace twinpane::shell
