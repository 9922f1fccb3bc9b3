// The page's commands for the files in the panes, over `files` (compared_files.h):
// - "load_file": reads a path into a side by the start-up rules; answers {side, path, text,
//   language}, or fails with the read error's text, the side keeping its file;
// - "save_file": writes a side's text to a path the user chose, with the line ends of that
//   side's file, never over a compared file; answers null, or fails with the reason.
// Both run on the command thread (a large file takes a while to read, detect or write). A side
// other than "source" or "other" is an argument error. `files` must outlive the table.
#pragma once

#include <vector>

#include "main/compared_files.h"
#include "shell/command_table.h"

namespace twinpane {

std::vector<shell::Command> file_commands(ComparedFiles& files);

}  // namespace twinpane
