// Files built into the executable: the page the window shows and the window's icons.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace twinpane::shell {

struct EmbeddedFile {
  // Absolute path under the app's origin, e.g. "/index.html" or "/assets/index.js".
  std::string_view path;
  std::string_view content_type;
  std::span<const unsigned char> bytes;
};

// The page's files ("/index.html", "/assets/...") and the window's icons ("/32x32.png", ...),
// each defined by a source the build generates from a folder.
std::span<const EmbeddedFile> page_files();
std::span<const EmbeddedFile> icon_files();

// The file at `path`, if one was built in. Safe from any thread.
std::optional<EmbeddedFile> find_embedded_file(std::span<const EmbeddedFile> files,
                                               std::string_view path);

}  // namespace twinpane::shell
