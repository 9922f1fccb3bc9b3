#include "main/command_handler.h"

#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "diff/run_diff_line.h"
#include "main/wire_records.h"

namespace twinpane {

namespace {

using Json = nlohmann::ordered_json;

CommandAnswer success(Json value) {
  return {true, std::move(value)};
}
CommandAnswer failure(const std::string& text) {
  return {false, Json(text)};
}

// Reads the string argument `key` of `command`, or gives the error answer naming it.
std::variant<std::string, CommandAnswer> string_argument(const Json& args, std::string_view command,
                                                         std::string_view key) {
  std::string reason;
  const auto found = args.is_object() ? args.find(std::string(key)) : args.end();
  if (!args.is_object() || found == args.end()) {
    reason = "command " + std::string(command) + " missing required key " + std::string(key);
  } else if (found->is_string()) {
    return found->get<std::string>();
  } else {
    // The reader's own words for the mismatch, caught here so that no exception leaves the core.
    try {
      (void)found->get<std::string>();
    } catch (const Json::exception& e) {
      reason = e.what();
    }
  }
  return failure("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + reason);
}

}  // namespace

CommandAnswer get_file_names(const FileNamesHolder& names) {
  const FileNames* stored = names.get();
  if (stored == nullptr) return success(nullptr);
  Json answer;
  answer["source_path"] = stored->source_path;
  answer["other_path"] = stored->other_path;
  return success(std::move(answer));
}

CommandAnswer handle_command(std::string_view name, const Json& args,
                             const StartupRecordHolder& startup) {
  if (name == "get_startup_data") {
    const InitialSetup* record = startup.get();
    return success(record != nullptr ? Json(*record) : Json(nullptr));
  }
  if (name == "diff_line") {
    auto source = string_argument(args, name, "src");
    if (auto* error = std::get_if<CommandAnswer>(&source)) return std::move(*error);
    auto other = string_argument(args, name, "toDiff");
    if (auto* error = std::get_if<CommandAnswer>(&other)) return std::move(*error);
    return success(
        Json(diff::run_diff_line(std::get<std::string>(source), std::get<std::string>(other))));
  }
  if (name == "get_file_names") return get_file_names(FILE_NAMES);
  if (name == "warn") {
    auto message = string_argument(args, name, "msg");
    if (auto* error = std::get_if<CommandAnswer>(&message)) return std::move(*error);
    std::string line = std::move(std::get<std::string>(message));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return success(nullptr);
  }
  return failure("command " + std::string(name) + " not found");
}

CommandAnswer handle_command(std::string_view name, const Json& args) {
  return handle_command(name, args, CLI_ARGS);
}

}  // namespace twinpane
