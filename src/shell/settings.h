// The reader's kept choices and the window's last size, in a GLib key file in the user's config
// folder ($XDG_CONFIG_HOME/twinpane/settings.ini):
//
//   [view]
//   whitespace=exact          (exact, eol or all)
//   hide_unchanged=false
//   wrap_lines=false
//   [window]
//   width=1200                (the content area, in logical pixels)
//   height=800
//
// The file is read once at start. A missing file, or one that does not parse, gives the
// defaults; so does each key that is missing or holds a value of the wrong type or choice, on
// its own. Reading never fails and never says anything: a damaged file is the defaults. Saving
// writes the whole file again atomically and keeps every group and key this program does not
// know, so a newer version's choices survive an older one.
//
// Plain data handling on GLib alone (no window), so the page's test host and the tests use it
// as the window does.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/protocol.h"

namespace twinpane::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct Settings {
  std::string whitespace{protocol::WHITESPACE_DEFAULT};
  bool hide_unchanged = false;
  bool wrap_lines = false;
  // The size the user last left the window at; none before the first time.
  std::optional<WindowSize> window;
  bool operator==(const Settings&) const = default;
};

bool is_whitespace_choice(std::string_view value);

// The settings a key file's text holds (see above for what a damaged file gives).
Settings parse_settings(std::string_view text);

// The key file's text for `settings`, written over `existing` (the file's text as it is now,
// or empty): every other group, key and comment of `existing` is kept. An `existing` that does
// not parse is dropped.
std::string format_settings(const Settings& settings, std::string_view existing);

// $XDG_CONFIG_HOME/twinpane/settings.ini, or the platform's config folder in its place.
std::string settings_path();

// The settings in the file at `path`; the defaults when it is missing or unreadable.
Settings load_settings(const std::string& path);

// Writes `settings` to `path` atomically, over what the file holds now, making its folder if
// needed. Answers the reason when it cannot.
std::optional<std::string> save_settings(const std::string& path, const Settings& settings);

// The size the window opens at: the saved one, clamped to the work area, or else two thirds of
// the work area; never smaller than `minimum` in either direction. A work area of no size
// (unknown) leaves the saved size as it is, or gives `minimum`.
WindowSize start_window_size(const std::optional<WindowSize>& saved, WindowSize work_area,
                             WindowSize minimum);

// The choices as the program runs with them, read once from their file and written back on
// every change. An empty path keeps them in memory only. Not thread-safe: in the window it is
// used on the window's thread alone.
class SettingsStore {
 public:
  explicit SettingsStore(std::string path);
  // Starts from `settings`, in memory only.
  explicit SettingsStore(Settings settings) : settings_(std::move(settings)) {}

  const Settings& get() const { return settings_; }
  // Keeps `settings` and writes them to the file when they differ from the kept ones. Answers
  // the reason a write failed; the choices are kept for this run all the same.
  std::optional<std::string> set(Settings settings);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Settings settings_;
};

enum class ColorScheme { Light, Dark };

std::string_view color_scheme_name(ColorScheme scheme);

// The settings portal's "color-scheme" value: 1 prefers dark, 2 prefers light; anything else
// (0 is "no preference") says nothing.
std::optional<ColorScheme> scheme_from_portal(unsigned value);

// GTK's own preference: the dark variant asked for, or a theme named as a dark one
// ("Adwaita-dark", "Adwaita:dark").
ColorScheme scheme_from_gtk(bool prefer_dark_theme, std::string_view theme_name);

}  // namespace twinpane::shell
