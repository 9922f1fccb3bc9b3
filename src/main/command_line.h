// The command-line adapter: turns the process arguments into ParsedArgs, the map the startup
// step reads. It never prints and never ends the process; help and version requests come back
// as entries of the map so that the startup step decides what they mean.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/app_config.h"

namespace twinpane {

struct ArgEntry {
  // null, a boolean (false: the argument was not given) or the argument's text.
  nlohmann::json value;
  uint64_t occurrences = 0;

  bool operator==(const ArgEntry&) const = default;
};

using ParsedArgs = std::map<std::string, ArgEntry>;

// A parse failure; its text comes from the parser and is only informative.
struct CommandLineError {
  std::string message;
};

// Parses `args` (the process arguments after the program path) by the definition in `config`:
// - a normal parse gives one entry per positional argument (`source`, `other`), false and 0
//   for one not given;
// - `-h`/`--help` gives only `help`, holding the complete rendered help text;
// - `-V`/`--version` gives only `version`, holding null;
// - anything else that does not parse (unknown option, a third value) is an error.
std::variant<ParsedArgs, CommandLineError> read_command_line(const AppConfig& config,
                                                             const std::vector<std::string>& args);

}  // namespace twinpane
