/*
 * Turns the kept choices into key file text and back, with thin file access around that. Reading
 * runs from load_settings through parse_settings, where a failure becomes a default; writing runs
 * from save_settings through format_settings, where a failure comes back as text. SettingsStore
 * loads once in its constructor, then answers from memory and goes to the disk only when a call to
 * set changes something. The remaining functions hold no state: they pick the opening window size
 * and turn desktop hints into a light or dark scheme.
 */
#include "shell/settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <memory>

namespace twinpane::shell {
namespace {

constexpr const char* VIEW_GROUP = "view";
constexpr const char* WHITESPACE_KEY = "whitespace";
constexpr const char* HIDE_UNCHANGED_KEY = "hide_unchanged";
constexpr const char* WRAP_LINES_KEY = "wrap_lines";
constexpr const char* WINDOW_GROUP = "window";
constexpr const char* WIDTH_KEY = "width";
constexpr const char* HEIGHT_KEY = "height";
// A size beyond any screen is a damaged value, not a window.
constexpr int LARGEST_SIDE = 1 << 15;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Memory handed out by GLib must go back through g_free, not delete. A unique_ptr skips its
// deleter when null, so a GChars can hold a failed call's result.
struct GFreeDeleter {
  void operator()(void* pointer) const { g_free(pointer); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

// `text` as a key file, or null when it does not parse. Comments are kept for writing it back.
KeyFile read_key_file(std::string_view text) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS,
                                 nullptr)) {
    return nullptr;
  }
  return file;
}

// GLib answers FALSE both for a stored false and for a missing or malformed key, so the error
// alone tells them apart.
std::optional<bool> read_bool(GKeyFile* file, const char* group, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, group, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

std::optional<int> read_side(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(file, WINDOW_GROUP, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  // Accepts 1 to 32768. This also drops a stored 0, which GLib reads without any error.
  if (value <= 0 || value > LARGEST_SIDE) return std::nullopt;
  return value;
}

}  // namespace

// Matches the whole string, case included. The page's set_settings command uses the same test, so
// the file and the page accept the same values.
bool is_whitespace_choice(std::string_view value) {
  return std::find(protocol::WHITESPACE_CHOICES.begin(), protocol::WHITESPACE_CHOICES.end(),
                   value) != protocol::WHITESPACE_CHOICES.end();
}

Settings parse_settings(std::string_view text) {
  Settings settings;
  KeyFile file = read_key_file(text);
  if (!file) return settings;
  // A missing key gives null, and a string_view must not be built from null, so the pointer is
  // tested before the choice is.
  if (GChars whitespace{g_key_file_get_string(file.get(), VIEW_GROUP, WHITESPACE_KEY, nullptr)};
      whitespace && is_whitespace_choice(whitespace.get())) {
    settings.whitespace = whitespace.get();
  }
  // The fallback is the value `settings` was constructed with, so the defaults are stated in the
  // struct alone.
  settings.hide_unchanged =
      read_bool(file.get(), VIEW_GROUP, HIDE_UNCHANGED_KEY).value_or(settings.hide_unchanged);
  settings.wrap_lines =
      read_bool(file.get(), VIEW_GROUP, WRAP_LINES_KEY).value_or(settings.wrap_lines);
  const std::optional<int> width = read_side(file.get(), WIDTH_KEY);
  const std::optional<int> height = read_side(file.get(), HEIGHT_KEY);
  // Both sides or neither: width=1200 beside height=0 leaves `window` empty, as if no size had
  // been saved.
  if (width && height) settings.window = WindowSize{*width, *height};
  return settings;
}

std::string format_settings(const Settings& settings, std::string_view existing) {
  KeyFile file = read_key_file(existing);
  if (!file) file.reset(g_key_file_new());
  g_key_file_set_string(file.get(), VIEW_GROUP, WHITESPACE_KEY, settings.whitespace.c_str());
  g_key_file_set_boolean(file.get(), VIEW_GROUP, HIDE_UNCHANGED_KEY, settings.hide_unchanged);
  g_key_file_set_boolean(file.get(), VIEW_GROUP, WRAP_LINES_KEY, settings.wrap_lines);
  // Without a size the window group is left alone, so a width and height already in `existing`
  // stay there.
  if (settings.window) {
    g_key_file_set_integer(file.get(), WINDOW_GROUP, WIDTH_KEY, settings.window->width);
    g_key_file_set_integer(file.get(), WINDOW_GROUP, HEIGHT_KEY, settings.window->height);
  }
  gsize length = 0;
  GChars data{g_key_file_to_data(file.get(), &length, nullptr)};
  return data ? std::string(data.get(), length) : std::string();
}

std::string settings_path() {
  GChars path{g_build_filename(g_get_user_config_dir(), "twinpane", "settings.ini", nullptr)};
  return path.get();
}

Settings load_settings(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  // Frees the buffer on return. The view into it is needed only while parse_settings runs, since
  // Settings owns its strings.
  GChars held{contents};
  return parse_settings(std::string_view(contents, length));
}

std::optional<std::string> save_settings(const std::string& path, const Settings& settings) {
  GChars folder{g_path_get_dirname(path.c_str())};
  // A folder that is already there counts as success; new ones are open to the user alone.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return "cannot make the folder " + std::string(folder.get());
  }
  // What the file holds now, so that keys this program does not know are written back.
  std::string existing;
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    existing.assign(contents, length);
    g_free(contents);
  }
  // format_settings answers text while GLib's atomic save takes a key file, hence the second
  // parse.
  KeyFile file = read_key_file(format_settings(settings, existing));
  GError* error = nullptr;
  // Written to a temporary file beside it and renamed over it: never half a file.
  if (!file || !g_key_file_save_to_file(file.get(), path.c_str(), &error)) {
    // `error` stays null when the parse failed, because the save was then not attempted; the path
    // serves as the reason instead.
    std::string reason = error != nullptr ? error->message : "cannot write " + path;
    if (error != nullptr) g_error_free(error);
    return reason;
  }
  return std::nullopt;
}

WindowSize start_window_size(const std::optional<WindowSize>& saved, WindowSize work_area,
                             WindowSize minimum) {
  const bool known = work_area.width > 0 && work_area.height > 0;
  WindowSize size = minimum;
  if (saved) {
    size = *saved;
    if (known) {
      size.width = std::min(size.width, work_area.width);
      size.height = std::min(size.height, work_area.height);
    }
  } else if (known) {
    // Multiplies before dividing, as 2 / 3 alone is 0 in integers. A 1920x1080 work area gives
    // 1280x720.
    size = {work_area.width * 2 / 3, work_area.height * 2 / 3};
  }
  // The minimum is applied last and so wins over the work area: 900x700 gives 600x466, which a
  // minimum of 800x600 raises to 800x600.
  return {std::max(size.width, minimum.width), std::max(size.height, minimum.height)};
}

// Reads the member path_, since the parameter has been moved from by then; path_ must stay
// declared before settings_. An empty path opens no file and gives the defaults.
SettingsStore::SettingsStore(std::string path)
    : path_(std::move(path)), settings_(load_settings(path_)) {}

std::optional<std::string> SettingsStore::set(Settings settings) {
  if (settings == settings_) return std::nullopt;
  settings_ = std::move(settings);
  if (path_.empty()) return std::nullopt;
  return save_settings(path_, settings_);
}

std::string_view color_scheme_name(ColorScheme scheme) {
  return scheme == ColorScheme::Dark ? "dark" : "light";
}

std::optional<ColorScheme> scheme_from_portal(unsigned value) {
  if (value == 1) return ColorScheme::Dark;
  if (value == 2) return ColorScheme::Light;
  return std::nullopt;
}

// Either hint is enough. The name counts only by its ending, so "Adwaita-darker" is light.
ColorScheme scheme_from_gtk(bool prefer_dark_theme, std::string_view theme_name) {
  if (prefer_dark_theme || theme_name.ends_with("-dark") || theme_name.ends_with(":dark")) {
    return ColorScheme::Dark;
  }
  return ColorScheme::Light;
}

}  // namespace twinpane::shell
