#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <string_view>

#include "main/file_names.h"
#include "main/startup_record.h"
#include "shell/command_reply.h"

namespace twinpane {

// Answers one command of the page, reading the startup record from `startup`:
// - "get_startup_data": the stored record, or null before it is stored;
// - "diff_line": the diff of `src` against `toDiff`; `cancel`, when given and set, stops the
//   diff early, and the answer is then not worth sending;
// - "warn": writes `msg` and a line feed to standard error, answers null.
// Every argument must be present in `args` and be a string; extra keys are ignored. Plain core
// code with no tie to a window: the window's command thread and the page's test host both call
// it. Keeps no state and may run on any thread; "diff_line" blocks the caller for one diff.
shell::CommandReply handle_command(std::string_view name, const nlohmann::ordered_json& args,
                                   const StartupRecordHolder& startup = CLI_ARGS,
                                   const std::atomic<bool>* cancel = nullptr);

// Whether a newer call of the command makes an unanswered older one worthless: a diff of texts
// that have since been edited.
bool superseded_by_newer_call(std::string_view name);

// Answers "get_file_names": {"source_path", "other_path"} as given on the command line, or null
// when no files were given.
shell::CommandReply get_file_names(const FileNamesHolder& names);

}  // namespace twinpane
