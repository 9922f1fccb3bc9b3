// Writing one pane's text to a file the user chose. The compared files are never written: a
// target that is one of them (the same device and inode, links followed) is refused. The text
// reaches the target whole or not at all: it is written to a temporary file beside the target,
// flushed to disk and renamed over it, so a failure (no permission, a full disk) leaves the
// target as it was and no partial file behind.
//
// Thread rule: plain file handling, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace twinpane {

// What the header shows when the chosen target is a compared file.
inline constexpr std::string_view SAVE_OVER_COMPARED_MESSAGE =
    "twinpane never overwrites the files it compares; choose another name";

// The first line end of a text ("\r\n", "\r" or "\n"); "\n" for a text without one.
std::string_view first_line_end(std::string_view text);

// `text`, whose lines end in "\n" (as the editors give it), with each "\n" made `line_end`.
std::string with_line_ends(std::string_view text, std::string_view line_end);

// Writes `bytes` to `target` (relative to the working directory when relative), unless it is
// one of `compared` (paths of the files on show; an empty one is skipped). A target that is a
// symbolic link is written through: the file it leads to is replaced, the link kept. A new file
// gets the usual mode for a new file (0666 less the umask), a replaced one keeps its mode.
// Answers nothing on success, else the reason, in the words the start-up rules use for read
// errors ("<os text> (os error <n>)") or SAVE_OVER_COMPARED_MESSAGE.
std::optional<std::string> save_text_file(const std::string& target, std::string_view bytes,
                                          std::span<const std::string> compared);

}  // namespace twinpane
