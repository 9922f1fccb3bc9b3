#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "diff/whitespace.h"
#include "main/file_names.h"
#include "main/startup_record.h"
#include "shell/command_reply.h"
#include "shell/command_table.h"

namespace twinpane {

// The page's commands, as src/shell/protocol.json declares them, with the functions that answer
// them:
// - "get_startup_data": the record stored in `startup`, or null before it is stored (waiting for
//   it while start-up has said that it is being made, see OnceSet::expect);
// - "diff_line": the diff of `src` against `toDiff`; the call's cancel flag, once set, stops the
//   diff early unless it builds on the kept diff, and the answer is then not worth sending. With
//   `held`, answers are numbered and may be what changed since the last one sent (see
//   protocol.json);
// - "get_file_names": both paths as given on the command line (from `names`), or null;
// - "warn": writes `msg` and a line feed to standard error, answers null.
// Plain core code with no tie to a window: the window's bridge and the page's test host both
// run it. The functions may run on any thread; "diff_line" blocks its thread for one diff, and
// keeps the last diff of its table (diff/kept_diff.h) so that the next one costs what the texts
// changed: a table's "diff_line" calls run one at a time. The holders must outlive the table.
std::vector<shell::Command> core_commands(const StartupRecordHolder& startup = CLI_ARGS,
                                          const FileNamesHolder& names = FILE_NAMES);

// Answers one command with whole arguments on the caller's thread, as the table above does.
shell::CommandReply handle_command(std::string_view name, const nlohmann::ordered_json& args,
                                   const StartupRecordHolder& startup = CLI_ARGS,
                                   const std::atomic<bool>* cancel = nullptr);

// The whitespace choice a command's optional argument `arg` names (exact when left out), or the
// argument error that lists the choices.
std::variant<diff::Whitespace, shell::CommandReply> whitespace_argument(
    std::string_view command, std::string_view arg, const std::optional<std::string>& name);

// Answers "get_file_names": {"source_path", "other_path"} as given on the command line, or null
// when no files were given.
shell::CommandReply get_file_names(const FileNamesHolder& names);

}  // namespace twinpane
