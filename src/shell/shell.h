// The window shell: one window with a web view showing the embedded page, and the bridge that
// carries the page's commands to the core. This and the files beside it are the program's only
// platform code (GTK 3 and WebKitGTK 4.1).
//
// Thread rules: every function here runs on the main thread, the one that calls `run`. The
// command handler is called on that thread too, one command at a time, in the order the page
// sent them; each answer goes back before the next command is handled.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "main/app_config.h"
#include "shell/bridge.h"
#include "shell/embedded_file.h"

namespace twinpane::shell {

struct RunError {
  // The toolkit's own description of what failed.
  std::string message;
};

struct ShellOptions {
  const AppConfig& config;
  // Served under the app's origin; must hold "/index.html".
  std::span<const EmbeddedFile> page;
  // PNG icons for the window; may be empty.
  std::span<const EmbeddedFile> icons;
  CommandHandler handler;
  // Starts the background update check once the window exists (a build without an update
  // host checks nothing).
  bool update_check = false;
  // The window's title; empty keeps the configured one.
  std::string title;
};

// Opens the display, creates the window, loads the page and runs until the window is closed,
// then answers 0. Answers an error, without showing anything, when the display cannot be
// opened or the window or web view cannot be made. Call at most once per process.
std::variant<int, RunError> run(const ShellOptions& options);

// Ends `run` as if the window had been closed. Call from inside a command handler.
void request_quit();

}  // namespace twinpane::shell
