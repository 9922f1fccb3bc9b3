// The files on show in the two panes, which the page may replace while the window is open:
// each side's path (none for a pane without a file) and the line end its file had, which a
// save of that side writes again. The page's commands load_file and save_file work through it.
//
// Thread rule: safe from any thread; the commands use it on the command thread. The listener is
// called on the thread that loaded the file, after the side has changed.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "main/file_names.h"
#include "main/startup_record.h"

namespace twinpane {

enum class Side { Source, Other };

// The side protocol.json names `name` ("source" or "other"), or nothing.
std::optional<Side> side_from_name(std::string_view name);
std::string_view side_name(Side side);

// A file read into one side.
struct LoadedFile {
  std::string path;
  std::string text;
  // The detector's name for its language; none when it names none.
  std::optional<std::string> language;
};

class ComparedFiles {
 public:
  // Told of every side that took a new file: the side, its path and the window's new title.
  using Listener = std::function<void(Side, const std::string& path, const std::string& title)>;

  // The files start-up read: both, or none (`names` null, `record` without texts).
  ComparedFiles(const FileNames* names, const InitialSetup* record);
  ComparedFiles(const ComparedFiles&) = delete;
  ComparedFiles& operator=(const ComparedFiles&) = delete;

  // The line ends of start-up's files, once they are read (a window that opens while they are
  // read makes this before it has the record).
  void take_line_ends(const InitialSetup& record);

  // Set before the first load.
  void set_listener(Listener listener) { listener_ = std::move(listener); }

  // Reads `path` by start-up's rules (UTF-8, the size limit, not a directory) and names its
  // language as start-up does; on success the side shows that file from now on. The error is
  // the read's description ("No such file or directory (os error 2)"), and the side keeps its
  // file.
  std::variant<LoadedFile, std::string> load(Side side, const std::string& path);

  // The side shows `text`, already read from `path` (empty: a pane without a file), from now on,
  // as after a load.
  void show(Side side, const std::string& path, std::string_view text);

  // Writes `text` (lines ending in "\n") to `target` with the line ends of the side's file
  // (see save_file.h), never over a file either side shows. Nothing on success, else the reason.
  std::optional<std::string> save(Side side, const std::string& target, std::string_view text);

  // The side's path; empty for a pane without a file.
  std::string path(Side side) const;

  // "SOURCE ↔ OTHER — PRODUCT" from both sides' base names, "(empty)" for a pane without a file;
  // the product name alone when neither has one.
  std::string title(std::string_view product_name) const;

 private:
  struct Pane {
    std::string path;
    std::string line_end = "\n";
  };
  std::string title_locked(std::string_view product_name) const;

  mutable std::mutex mutex_;
  std::array<Pane, 2> panes_;
  Listener listener_;
};

}  // namespace twinpane
