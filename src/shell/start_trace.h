// The start-up trace: where the window's start-up time goes. Off unless main switches it on (the
// TWINPANE_TRACE=1 debugging switch); when on, each milestone of the start writes one line to
// standard error, "trace: <ms> <milestone>", the milliseconds counted from the process's start.
// The page's own milestones are counted from the same moment: it is handed the start as a wall
// clock time (see traced_entry_uri) and writes its lines through the `warn` command.
//
// Thread rules: start_trace runs once, first thing in main, before any other thread exists;
// the rest may then be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace twinpane::shell {

// Notes the process's start and whether the trace is on.
void start_trace(bool on);

bool tracing();

// Writes the milestone's line when the trace is on; does nothing otherwise.
void trace(std::string_view milestone);

// `uri` as the page is loaded from: with the trace on, its query names the process's start in
// milliseconds since the Unix epoch ("?trace=<ms>"), which the page counts its milestones from.
std::string traced_entry_uri(std::string_view uri);

}  // namespace twinpane::shell
