#pragma once

#include <optional>
#include <string>

#include "diff/run_diff_line.h"
#include "main/once_set.h"

namespace twinpane {

// The two folders of a folder comparison, absolute.
struct ComparedFolders {
  std::string source;
  std::string other;

  bool operator==(const ComparedFolders&) const = default;
};

// What the page asks for once at start: both file texts, their languages and their diff. Either
// every file field is absent (no files were given, or two folders) or the texts and the diff are
// all present. `folders` is present only when two folders were given.
struct InitialSetup {
  std::optional<std::string> source_language;
  std::optional<std::string> source_input;
  std::optional<std::string> other_input;
  std::optional<std::string> other_language;
  std::optional<diff::DiffResponse> initial_diff;
  std::optional<ComparedFolders> folders = std::nullopt;

  bool operator==(const InitialSetup&) const = default;
};

// Stored once at start (in the program by the setup hook), before any page command is served;
// only read afterwards.
using StartupRecordHolder = OnceSet<InitialSetup>;

// The process-wide startup record, stored at start before any page command is served.
extern StartupRecordHolder CLI_ARGS;

}  // namespace twinpane
