// The window shell: one window with a web view showing the embedded page, and the bridge that
// carries the page's commands to the core (GTK 3 and WebKitGTK 4.1, in gtk_backend.cpp).
//
// Besides the page's own commands, the window answers those that need it (choose_file and
// choose_save_path, which open the desktop's file chooser), and it sends the page events
// unasked (protocol.json): the desktop's colour scheme as it changes, files dropped on the view,
// the choosers' picks, and changes on disk of the files on show.
//
// Thread rules: every function here runs on the main thread, the one that calls `run`, except
// `request_quit`, `show_file`, `hold_start_texts` and `send_event`, which are safe from any thread.
// Each command runs on the thread its table entry names (command_table.h), and its answer reaches
// the page on the main thread in call order (command_worker.h).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_table.h"
#include "shell/embedded_file.h"
#include "shell/settings.h"

namespace twinpane::shell {

struct RunError {
  // The toolkit's own description of what failed.
  std::string message;
};

// The one window, as the program wants it.
struct WindowOptions {
  std::string label;
  std::string title;
  // The smallest size the window opens at, of the content area in logical pixels without the
  // title bar and frame; also its size where the screen's is unknown. It opens at the size the
  // user last left it (kept in ShellOptions::settings), else at two thirds of the monitor's
  // work area (see start_window_size).
  int inner_width = 800;
  int inner_height = 600;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
};

struct ShellOptions {
  // The program's name as the desktop shows it, and its version for the update check.
  std::string program_name;
  std::string version;
  WindowOptions window;
  // Served under the app's origin; must hold "/index.html".
  std::span<const EmbeddedFile> page;
  // PNG icons for the window; may be empty.
  std::span<const EmbeddedFile> icons;
  // The commands the page may call; must outlive `run`.
  CommandTable commands;
  // Texts the page is given at start and may base its first changes on, by argument name (see
  // START_TEXT_ID in sent_texts.h); held, not copied, until the page sends texts of its own
  // under that name, so they must outlive `run`.
  std::vector<std::pair<std::string, std::string_view>> start_texts;
  // Where the window's size is kept between runs: read for its size at start, written when the
  // user resizes it and when it closes. Null keeps nothing. Used on the main thread only; must
  // outlive `run`.
  SettingsStore* settings = nullptr;
  // Keeps the window hidden until the page calls show_window, so that its first frame is the
  // page's own, and a start that fails before then never shows one; false shows it at once. A
  // page that fails to load, or whose web process ends, has the window shown anyway.
  bool show_when_page_asks = false;
  // Starts the background update check once the window exists (a build without an update
  // host checks nothing).
  bool update_check = false;
  // The paths of the files the panes show at start, source first; empty for a pane without a
  // file. Each regular file is watched while the window is open: a change on disk is sent to
  // the page as protocol.json's event file_changed_on_disk.
  std::array<std::string, 2> shown_files = {};
};

// Opens the display, creates the window, loads the page and runs until the window is closed,
// then answers 0. Answers an error, without showing anything, when the display cannot be
// opened or the window or web view cannot be made. Call at most once per process.
std::variant<int, RunError> run(const ShellOptions& options);

// Texts the page is given at start, as ShellOptions::start_texts, for a caller that reads them
// while the window opens. Safe from any thread; taken on the main thread in its turn, ahead of
// any answer queued after this call, so hold them before the page can be given them. The texts
// must outlive `run`.
void hold_start_texts(std::vector<std::pair<std::string, std::string_view>> texts);

// Ends `run` as if the window had been closed. Safe from any thread, the command thread
// included; the window closes once the main thread gets to it.
void request_quit();

// A pane now shows the file at `path` (`side` is one of protocol.json's sides): from now on the
// window is titled `title` and that file is watched instead of the pane's previous one. Safe
// from any thread (the command thread loads files); takes effect once the main thread gets to
// it, and does nothing once `run` has returned.
void show_file(std::string side, std::string path, std::string title);

// Sends the page the event `name` (one of protocol.json's events) with `data`. Safe from any
// thread (the folder view's rows come from the thread comparing the folders); sent once the main
// thread gets to it, in the order given, and dropped once `run` has returned.
void send_event(std::string name, nlohmann::ordered_json data);

// The desktop's colour-scheme preference: the settings portal's where the session bus has one
// that answers within a moment, else GTK's dark preference. Main thread, while `run` runs; may
// wait on the session bus for a fraction of a second.
ColorScheme desktop_color_scheme();

// Puts `text` on the desktop's clipboard, the one Ctrl+V pastes from. The page's own clipboard
// calls do not reach it from the web view, so the page asks the window to copy. Main thread,
// while `run` runs.
void set_desktop_clipboard(std::string_view text);

}  // namespace twinpane::shell
