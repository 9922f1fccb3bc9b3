#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "main/file_names.h"
#include "main/startup_record.h"

namespace twinpane {

// One answer to one page command: on success `value` is the answer (null included); on failure
// `value` is a JSON string holding the error text.
struct CommandAnswer {
  bool ok;
  nlohmann::ordered_json value;
};

// Answers one command of the page: "get_startup_data", "diff_line" or "warn". Every argument
// must be present in `args` and be a string; extra keys are ignored. Plain core code with no tie
// to a window: the window's bridge and the page's test host both call it. Keeps no state and
// may run on any thread; "diff_line" blocks the caller for the length of one diff.
CommandAnswer handle_command(std::string_view name, const nlohmann::ordered_json& args);

// The same, reading the startup record from `startup` instead of CLI_ARGS.
CommandAnswer handle_command(std::string_view name, const nlohmann::ordered_json& args,
                             const StartupRecordHolder& startup);

// Answers "get_file_names": {"source_path", "other_path"} as given on the command line, or null
// when no files were given.
CommandAnswer get_file_names(const FileNamesHolder& names);

}  // namespace twinpane
