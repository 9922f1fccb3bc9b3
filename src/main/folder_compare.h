// Comparing two folder trees file by file, for the folder view and `twinpane-diff --folders`.
//
// What is compared: every file under either folder, paired by its path relative to its folder.
// Both trees are walked without ever leaving them:
// - a folder named ".git" is skipped;
// - a symbolic link to a regular file is read through, wherever it points: git difftool
//   --dir-diff links work-tree files into its temporary folders;
// - any other symbolic link (to a folder, or dangling) is never followed, but compared as a
//   one-line text holding its target, as git keeps a link;
// - other special files (pipes, devices, sockets) are never opened: their row has an error;
// - permissions and times do not count.
// A file on one side whose name is a folder on the other is on its side only, and the folder's
// files on theirs.
//
// Each pair costs what it must: the bytes are compared first (equal: "identical"); a file with a
// NUL byte in its first 8 KiB, or that is not UTF-8, is binary and compared by its bytes alone;
// two texts get the engine's line counts under the whitespace choice (diff/line_counts.h) and
// the detector's language (from the other side's text, else the source's).
//
// Threads: compare_folders works on the caller's thread and a few of its own; the sink is called
// with one row at a time, never from two threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "diff/whitespace.h"

namespace twinpane {

enum class RowStatus { Modified, OnlySource, OnlyOther, Identical };

// The status as protocol.json's folder_rows names it: "modified", "only_source", ...
std::string_view status_name(RowStatus status);

// One path of the comparison.
struct FolderRow {
  // Relative to both folders, "/"-separated.
  std::string path;
  RowStatus status = RowStatus::Modified;
  bool binary = false;
  // Lines added and removed; none for a binary or unreadable file. A file on one side only
  // counts all its lines removed (source) or added (other).
  std::optional<size_t> added;
  std::optional<size_t> removed;
  std::optional<std::string> language;
  // Why a side cannot be read ("Permission denied (os error 13)"); the row is then "modified"
  // when both sides have the path.
  std::optional<std::string> error;

  bool operator==(const FolderRow&) const = default;
};

struct FolderCompareOptions {
  diff::Whitespace whitespace = diff::Whitespace::Exact;
  // Names each text's language; a caller that shows none spares the detector's time.
  bool languages = true;
  // Threads that compare, the caller's included; 0 takes one per core.
  unsigned threads = 0;
};

// Compares the trees under `source_root` and `other_root`, calling `sink` with each row as it is
// found, in no particular order, and answers the number of rows. Stops soon after `cancel` is
// set (it is read before each file and inside each diff); the rows found by then have been
// handed on. A folder that cannot be listed is one row with its path ("." for a root) and the
// error.
size_t compare_folders(const std::string& source_root, const std::string& other_root,
                       const FolderCompareOptions& options, const std::atomic<bool>& cancel,
                       const std::function<void(FolderRow&&)>& sink);

// The error of a special file, which is never opened.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";

// What one side of a row holds at a relative path.
struct FolderEntry {
  enum class Kind { Absent, File, LinkText, Folder, Special };
  Kind kind = Kind::Absent;
  // The path to read a file through (root and relative path joined).
  std::string path;
  // A link that is not read through: its target, the text it is compared as.
  std::string link_target;
};

// Finds `relative` (a row's path) inside `root` by the walk's rules: a path whose steps pass
// through anything but a real folder (a symbolic link to a folder, a file, ".git", nothing) is
// absent on that side, as the walk never entered it. Refuses, with the reason, a path that could
// leave the folder by its spelling alone: empty, absolute, or with an empty, "." or ".." step.
std::variant<FolderEntry, std::string> find_in_folder(const std::string& root,
                                                      std::string_view relative);

}  // namespace twinpane
