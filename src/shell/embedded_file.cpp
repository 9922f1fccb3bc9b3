/*
 * Looks up a built-in file by exact path in a linear scan; the first match wins, and the returned
 * copy still views the original bytes.
 */
#include "shell/embedded_file.h"

#include <algorithm>

namespace twinpane::shell {

std::optional<EmbeddedFile> find_embedded_file(std::span<const EmbeddedFile> files,
                                               std::string_view path) {
  auto found = std::find_if(files.begin(), files.end(),
                            [&](const EmbeddedFile& file) { return file.path == path; });
  if (found == files.end()) return std::nullopt;
  return *found;
}

}  // namespace twinpane::shell
