#include "main/command_handler.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "diff/diff.h"
#include "main/wire_records.h"

namespace twinpane {

namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

template <class Record>
CommandReply record_reply(const Record& record) {
  std::string text;
  append_json(text, record);
  return CommandReply::json(std::move(text));
}

// Reads the string argument `key` of `command`, or gives the error answer naming it. The text
// stays in `args`: an editor's whole text is not copied.
std::variant<std::string_view, CommandReply> string_argument(const Json& args,
                                                             std::string_view command,
                                                             std::string_view key) {
  std::string reason;
  const auto found = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || found == args.end()) {
    reason = "command " + std::string(command) + " missing required key " + std::string(key);
  } else if (found->is_string()) {
    return std::string_view(found->get_ref<const std::string&>());
  } else {
    // The reader's own words for the mismatch, caught here so that no exception leaves the core.
    try {
      (void)found->get<std::string>();
    } catch (const Json::exception& e) {
      reason = e.what();
    }
  }
  return CommandReply::error("invalid args `" + std::string(key) + "` for command `" +
                             std::string(command) + "`: " + reason);
}

}  // namespace

CommandReply get_file_names(const FileNamesHolder& names) {
  const FileNames* stored = names.get();
  if (stored == nullptr) return CommandReply::json("null");
  Json answer;
  answer["source_path"] = stored->source_path;
  answer["other_path"] = stored->other_path;
  // A path need not be UTF-8; the page gets U+FFFD where it is not, as for the texts.
  return CommandReply::json(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

CommandReply handle_command(std::string_view name, const Json& args,
                            const StartupRecordHolder& startup, const std::atomic<bool>* cancel) {
  if (name == "get_startup_data") {
    const InitialSetup* record = startup.get();
    return record != nullptr ? record_reply(*record) : CommandReply::json("null");
  }
  if (name == "diff_line") {
    auto source = string_argument(args, name, "src");
    if (auto* error = std::get_if<CommandReply>(&source)) return std::move(*error);
    auto other = string_argument(args, name, "toDiff");
    if (auto* error = std::get_if<CommandReply>(&other)) return std::move(*error);
    diff::DiffBudgets budgets;
    budgets.cancel = cancel;
    return record_reply(diff::run_diff_line(std::get<std::string_view>(source),
                                            std::get<std::string_view>(other), budgets));
  }
  if (name == "get_file_names") return get_file_names(FILE_NAMES);
  if (name == "warn") {
    auto message = string_argument(args, name, "msg");
    if (auto* error = std::get_if<CommandReply>(&message)) return std::move(*error);
    std::string line(std::get<std::string_view>(message));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return CommandReply::json("null");
  }
  return CommandReply::error("command " + std::string(name) + " not found");
}

bool superseded_by_newer_call(std::string_view name) {
  return name == "diff_line";
}

}  // namespace twinpane
