#include "main/command_handler.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "diff/diff.h"
#include "diff/kept_diff.h"
#include "diff/unified_patch.h"
#include "main/wire_records.h"
#include "shell/protocol_commands.h"

namespace twinpane {

namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

// The engine names its whitespace choices itself, as the page and the settings file do through
// the protocol file; the two lists must be the same, in the same order.
constexpr bool same_whitespace_names() {
  if (diff::WHITESPACE_NAMES.size() != protocol::WHITESPACE_CHOICES.size()) return false;
  for (std::size_t i = 0; i < diff::WHITESPACE_NAMES.size(); ++i) {
    if (diff::WHITESPACE_NAMES[i] != protocol::WHITESPACE_CHOICES[i]) return false;
  }
  return diff::WHITESPACE_NAMES[0] == protocol::WHITESPACE_DEFAULT;
}
static_assert(same_whitespace_names(), "the engine's whitespace names differ from protocol.json's");

std::string choices_listed() {
  std::string listed;
  for (std::string_view choice : protocol::WHITESPACE_CHOICES) {
    if (!listed.empty()) listed += ", ";
    listed += choice;
  }
  return listed;
}

template <class Record>
CommandReply record_reply(const Record& record) {
  std::string text;
  append_json(text, record);
  return CommandReply::json(std::move(text));
}

CommandReply diff_line(diff::KeptDiff& kept, const protocol::DiffLine& args,
                       const std::atomic<bool>& cancel) {
  diff::DiffBudgets budgets;
  budgets.cancel = &cancel;
  if (args.whitespace) {
    const std::optional<diff::Whitespace> choice = diff::whitespace_from_name(*args.whitespace);
    if (!choice) {
      return shell::mistyped_argument(protocol::DiffLine::DECL.name, protocol::DiffLine::WHITESPACE,
                                      "unknown whitespace choice `" + *args.whitespace +
                                          "`; the choices are " + choices_listed());
    }
    budgets.whitespace = *choice;
  }
  return record_reply(kept.diff(args.src.view(), args.to_diff.view(), budgets));
}

CommandReply unified_patch(const protocol::UnifiedPatch& args, const std::atomic<bool>& cancel) {
  diff::DiffBudgets budgets;
  budgets.cancel = &cancel;
  const auto name = [](const std::optional<std::string>& given) {
    return given ? std::string_view(*given) : diff::UNTITLED_NAME;
  };
  const std::string patch = diff::unified_patch(
      args.src.view(), args.to_diff.view(), name(args.source_name), name(args.other_name), budgets);
  // The texts come from the page as UTF-8 and the patch is cut from them at line feeds; the
  // names need not be, and get U+FFFD where they are not, as the file names do.
  return CommandReply::json(Json(patch).dump(-1, ' ', false, Json::error_handler_t::replace));
}

CommandReply warn(const protocol::Warn& args, const std::atomic<bool>&) {
  std::string line = args.msg + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return CommandReply::json("null");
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

std::vector<shell::Command> core_commands(const StartupRecordHolder& startup,
                                          const FileNamesHolder& names) {
  using namespace protocol;
  // Each table keeps the last diff it made, so that a keystroke's diff costs what the keystroke
  // changed; the table's commands run on one thread at a time.
  auto kept = std::make_shared<diff::KeptDiff>();
  return {
      shell::make_command<GetStartupData>(
          GetStartupData::DECL,
          [&startup](const GetStartupData&, const std::atomic<bool>&) {
            const InitialSetup* record = startup.await();
            return record != nullptr ? record_reply(*record) : CommandReply::json("null");
          }),
      shell::make_command<DiffLine>(DiffLine::DECL,
                                    [kept](const DiffLine& args, const std::atomic<bool>& cancel) {
                                      return diff_line(*kept, args, cancel);
                                    }),
      shell::make_command<UnifiedPatch>(UnifiedPatch::DECL, unified_patch),
      shell::make_command<GetFileNames>(GetFileNames::DECL,
                                        [&names](const GetFileNames&, const std::atomic<bool>&) {
                                          return get_file_names(names);
                                        }),
      shell::make_command<Warn>(Warn::DECL, warn),
  };
}

CommandReply handle_command(std::string_view name, const Json& args,
                            const StartupRecordHolder& startup, const std::atomic<bool>* cancel) {
  const std::vector<shell::Command> commands = core_commands(startup);
  return shell::run_command(commands, name, args, cancel);
}

}  // namespace twinpane
