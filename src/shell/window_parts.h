// The window's parts around its web view, apart from the window itself (gtk_backend.cpp):
// sending the page its events, watching the compared files for changes on disk, the file
// choosers, files dropped on the view, and following the desktop's colour scheme.
//
// Thread rule: everything here runs on the window's thread, and every callback is called there.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/settings.h"

namespace twinpane::shell {

// Sends the page the event `name` (one of protocol.json's events) with `data`, as the DOM event
// protocol.json declares, when the view shows the app's own page; anything else it shows is
// sent nothing. The data goes to the page as JSON text, parsed there, never as code.
void send_page_event(WebKitWebView* view, std::string_view name,
                     const nlohmann::ordered_json& data);

// Watches one file for changes on disk: its content written, the file replaced or removed.
// Only a regular file (links followed) is watched; a pipe or a device gives its text once and
// has nothing to watch.
class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch() { stop(); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches `path` from now on, instead of what it watched before; `changed` is called for each
  // change GLib reports (written files come at most about once a second). An empty path, or one
  // that is not a regular file, stops watching.
  void watch(const std::string& path, std::function<void()> changed);
  void stop();

 private:
  GFileMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  std::function<void()> changed_;
};

// Opens the desktop's file chooser over `parent`, to pick a file to open, or, with `save`, a
// place to save to (the user is asked before an existing file is replaced), starting in the
// folder of `near_path` when it names one. Returns at once; `chosen` is called with the path
// picked once the user has picked one, and never when the chooser is cancelled.
void open_file_chooser(GtkWindow* parent, bool save, const std::string& near_path,
                       std::function<void(std::string path)> chosen);

// Takes files dropped on the web view from other programs (a file manager) instead of the
// page: `dropped` is called with the first dropped file's path and the point it was dropped
// at, in the view's coordinates. Drags that start in the page, and drags without files, are
// left to the view.
void take_file_drops(WebKitWebView* view,
                     std::function<void(std::string path, double x, double y)> dropped);

// Calls `changed` with the desktop's preference whenever it changes while the window is open:
// the settings portal's SettingChanged signal where the session bus has a portal, and GTK's own
// dark preference as it is changed.
void follow_desktop_color_scheme(std::function<void(ColorScheme)> changed);

}  // namespace twinpane::shell
