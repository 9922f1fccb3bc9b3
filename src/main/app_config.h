// The program's fixed configuration. Everything here is decided when the program is built;
// nothing is read from a file, the environment or stored state at run time.
#pragma once

#include <array>
#include <string_view>

namespace twinpane {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  // Size of the content area in logical pixels, without the title bar and frame.
  int inner_width;
  int inner_height;
  bool resizable;
  bool decorations;
  bool visible;
  bool focus;
  bool fullscreen;
  bool maximized;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view package_description;
  std::string_view identifier;
  // The command line's about and author texts, shown in the help.
  std::string_view about;
  std::string_view author;
  // Paths relative to the source tree; the build embeds or installs them.
  std::array<std::string_view, 5> icons;
  std::string_view entry_document;
  WindowConfig window;
};

inline constexpr AppConfig APP_CONFIG{
    .product_name = "twinpane",
    .version = "0.0.3",
    .package_description = "a diff application",
    .identifier = "com.twinpane.dev",
    .about = "twinpane",
    .author = "",
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
              "icons/icon.ico"},
    .entry_document = "index.html",
    .window =
        {
            .label = "main",
            .title = "twinpane",
            .inner_width = 800,
            .inner_height = 600,
            .resizable = true,
            .decorations = true,
            .visible = true,
            .focus = true,
            .fullscreen = false,
            .maximized = false,
        },
};

}  // namespace twinpane
