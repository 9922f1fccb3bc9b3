/*
 * Shortens paths to their last component and builds the window title from two of them.
 */
#include "main/file_names.h"

namespace twinpane {

FileNamesHolder FILE_NAMES;

std::string base_name(std::string_view path) {
  // Trailing slashes go first: "a/b/" becomes "a/b" and gives "b", while "//" stops at "/", which
  // is returned whole.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || trimmed.size() == 1) return std::string(trimmed);
  return std::string(trimmed.substr(slash + 1));
}

std::string window_title(const FileNames* names, std::string_view product_name) {
  if (names == nullptr) return std::string(product_name);
  return base_name(names->source_path) + " \u2194 " + base_name(names->other_path) + " \u2014 " +
         std::string(product_name);
}

}  // namespace twinpane
