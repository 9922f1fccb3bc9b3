// The startup step: turns the command line into the startup record (both files' texts, their
// languages and their diff) or into the one line of text that explains why it cannot. It comes
// in two halves: the command line is read first, on the main thread before the display is
// opened; the files are then read, detected and diffed on a thread of their own while the window
// and its web view start.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/command_line.h"
#include "main/file_names.h"
#include "main/startup_record.h"

namespace twinpane {

// Runs the whole step on the process arguments after the program path. The error is the
// exact line for standard error, without its line feed.
std::variant<InitialSetup, std::string> startup(const std::vector<std::string>& args);

// The same step on an already parsed command line, so that the caller who looked at the
// parse first (for a version request) does not parse twice.
std::variant<InitialSetup, std::string> startup(
    const std::variant<ParsedArgs, CommandLineError>& parsed);

// The first half: the files the command line names (none for the empty window), or the line
// for a help request or a command line in error. Reads no file.
std::variant<std::optional<FileNames>, std::string> start_files(
    const std::variant<ParsedArgs, CommandLineError>& parsed);

// The second half: both files read, their languages named and their diff made; the empty record
// without files.
std::variant<InitialSetup, std::string> read_start_files(const std::optional<FileNames>& files);

// The help without its first two lines (name and version, about text) and last three (the
// options block); empty when the help has five lines or fewer.
std::string shortened_help(std::string_view help);

// What the two paths of the command line ask to compare. Two folders compare folder by folder,
// made absolute. A folder and a file compare the file with the file of the same base name in the
// folder, as diff does, the folder's side taking that path; anything else is two files as given
// (a path that is missing or unreadable fails later, when it is read).
std::variant<FileNames, ComparedFolders> compared_paths(const std::string& source,
                                                        const std::string& other);

struct ReadError {
  // "<os text> (os error <n>)" or "stream did not contain valid UTF-8".
  std::string description;

  bool operator==(const ReadError&) const = default;
};

// The largest file compared. Each text is held several times over (the record, the diff's line
// lists, the page's editors), so a side much larger than this could not be shown on a desktop
// machine anyway; refusing it up front beats running out of memory halfway.
inline constexpr size_t MAX_FILE_SIZE = size_t{1} << 30;

// Reads a whole file, relative to the working directory when relative, and checks that it is
// UTF-8. The text is kept exactly as read, line endings included. A file larger than `limit`
// bytes is refused, a regular file before reading it, a stream (a pipe, a device) once it has
// given more; running out of memory while reading is an error, not a crash.
std::variant<std::string, ReadError> read_text_file(const std::string& path,
                                                    size_t limit = MAX_FILE_SIZE);

// The error of a file larger than `limit`, e.g. "file is larger than the limit of 1 GiB".
std::string too_large_description(size_t limit);

// The language of one side: none, a name, or the detector's I/O error description.
using SideLanguage = std::variant<std::optional<std::string>, std::string>;

// The language of a file whose text has been read. A regular file is read again by the
// detector, as it reads any file. Anything else (a pipe, a process substitution such as
// "twinpane <(git show HEAD:a.py) a.py", a terminal) gives its bytes only once and is drained
// by now, so the detector is handed the text instead of finding nothing.
SideLanguage detect_language(const std::string& path, const std::string& text);

// The setup hook's first half, on the main thread before the display is opened. Prints the
// version on standard output and ends the process with status 0 on a version request; on a help
// request or an error in the command line writes its line and a line feed to standard error and
// ends the process with status 1; otherwise stores the paths in FILE_NAMES and answers them.
std::optional<FileNames> on_command_line(const std::vector<std::string>& args);

// The second half, on any thread: reads the files and stores the record in CLI_ARGS; `before_store`
// is called with the record just before. On any startup error, running out of memory included,
// writes the error and a line feed to standard error and ends the process at once with status 1,
// whatever the other threads are doing (the window is never shown before the record is stored).
void on_start_files(const std::optional<FileNames>& files,
                    const std::function<void(const InitialSetup&)>& before_store);

}  // namespace twinpane
