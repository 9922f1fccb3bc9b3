// The paths of the two compared files, as given on the command line: the page names its panes
// after them and the window takes its title from them.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace twinpane {

struct FileNames {
  std::string source_path;
  std::string other_path;

  bool operator==(const FileNames&) const = default;
};

// Stored at most once, by start-up, and only read afterwards, like the startup record. Reads
// never wait; before the store they see nothing. A second store ends the process with
// "Unexpected error".
class FileNamesHolder {
 public:
  FileNamesHolder() = default;
  FileNamesHolder(const FileNamesHolder&) = delete;
  FileNamesHolder& operator=(const FileNamesHolder&) = delete;

  // Safe from any thread; call once.
  void set(FileNames names);
  // Safe from any thread; null until the names are stored (and always without files).
  const FileNames* get() const;

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::optional<FileNames> names_;
};

// The process-wide file names, stored by start-up when two files were given.
extern FileNamesHolder FILE_NAMES;

// The last component of a path ("b.py" of "a/b.py", "63" of "/dev/fd/63"); a path without
// one ("/") is its own name.
std::string base_name(std::string_view path);

// "SOURCE ↔ OTHER — PRODUCT" from both files' base names, or the product name alone without
// files.
std::string window_title(const FileNames* names, std::string_view product_name);

}  // namespace twinpane
