// The program's fixed configuration. Everything here is decided when the program is built;
// nothing is read from a file, the environment or stored state at run time. (The user's own
// choices and the window's last size are kept apart, in shell/settings.h.)
#pragma once

#include <string_view>

#include "main/version.h"

namespace twinpane {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  // The smallest size the window opens at, of the content area in logical pixels without the
  // title bar and frame, and its size where the screen's is unknown. The window otherwise opens
  // at the size the user last left it, or fitted to the screen (see shell::WindowOptions).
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
  // The command line's about text, shown in the help.
  std::string_view about;
  WindowConfig window;
};

inline constexpr AppConfig APP_CONFIG{
    .product_name = "twinpane",
    .version = VERSION,
    .about = "twinpane",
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
