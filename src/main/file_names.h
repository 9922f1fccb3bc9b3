// The paths of the two compared files, as given on the command line: the page names its panes
// after them and the window takes its title from them.
#pragma once

#include <string>
#include <string_view>

#include "main/once_set.h"

namespace twinpane {

struct FileNames {
  std::string source_path;
  std::string other_path;

  bool operator==(const FileNames&) const = default;
};

// Stored by start-up when two files were given; only read afterwards.
using FileNamesHolder = OnceSet<FileNames>;

// The process-wide file names, stored by start-up when two files were given.
extern FileNamesHolder FILE_NAMES;

// The last component of a path ("b.py" of "a/b.py", "63" of "/dev/fd/63"); a path without
// one ("/") is its own name.
std::string base_name(std::string_view path);

// "SOURCE ↔ OTHER — PRODUCT" from both files' base names, or the product name alone without
// files.
std::string window_title(const FileNames* names, std::string_view product_name);

}  // namespace twinpane
