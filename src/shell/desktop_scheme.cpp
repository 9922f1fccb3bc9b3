// The desktop's colour-scheme preference: the settings portal's where the session has one,
// else GTK's own dark preference; read once when the page asks, and followed as it changes.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/shell.h"
#include "shell/window_parts.h"

namespace twinpane::shell {
namespace {

// Long enough for a running portal to answer, short enough that a page asking at start does
// not wait noticeably when none answers.
constexpr int PORTAL_TIMEOUT_MS = 300;

// Whether a session bus is there to ask. Connecting without one would have GLib start a bus of
// its own (through dbus-launch), which is slow and outlives the program.
bool has_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return false;
  gchar* socket = g_build_filename(runtime, "bus", nullptr);
  const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
  g_free(socket);
  return exists;
}

// The value inside any number of variant wrappings (the older Read answers a variant in a
// variant); takes ownership of `value`.
GVariant* unwrap(GVariant* value) {
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

// The portal's colour-scheme value; `unknown_method` tells whether the portal lacks `method`.
std::optional<unsigned> read_portal_value(GDBusConnection* bus, const char* method,
                                          bool& unknown_method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", method,
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, nullptr, &error);
  if (reply == nullptr) {
    unknown_method =
        error != nullptr && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
  g_variant_unref(reply);
  std::optional<unsigned> scheme;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    scheme = g_variant_get_uint32(value);
  }
  if (value != nullptr) g_variant_unref(value);
  return scheme;
}

std::optional<ColorScheme> portal_scheme() {
  if (!has_session_bus()) return std::nullopt;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  // ReadOne where the portal has it; the older Read where it does not. A portal that did not
  // answer in time is not asked again.
  bool unknown_method = false;
  std::optional<unsigned> value = read_portal_value(bus, "ReadOne", unknown_method);
  if (!value && unknown_method) value = read_portal_value(bus, "Read", unknown_method);
  g_object_unref(bus);
  return value ? scheme_from_portal(*value) : std::nullopt;
}

ColorScheme gtk_scheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return ColorScheme::Light;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  const ColorScheme scheme = scheme_from_gtk(prefer_dark != FALSE, theme != nullptr ? theme : "");
  g_free(theme);
  return scheme;
}

constexpr const char* PORTAL_NAMESPACE = "org.freedesktop.appearance";
constexpr const char* PORTAL_KEY = "color-scheme";

struct SchemeFollower {
  std::function<void(ColorScheme)> changed;
};

// SettingChanged (namespace, key, value): only the colour scheme matters here. A value that
// states no preference leaves the choice to GTK's, as when the page asked.
void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  std::optional<unsigned> number;
  if (g_strcmp0(space, PORTAL_NAMESPACE) == 0 && g_strcmp0(key, PORTAL_KEY) == 0) {
    value = unwrap(value);
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      number = g_variant_get_uint32(value);
    }
  }
  if (value != nullptr) g_variant_unref(value);
  if (!number) return;
  const std::optional<ColorScheme> scheme = scheme_from_portal(*number);
  static_cast<SchemeFollower*>(data)->changed(scheme ? *scheme : gtk_scheme());
}

// GTK's dark preference (or theme) changed: the portal, where there is one, still decides.
void on_gtk_setting_changed(GObject*, GParamSpec*, gpointer data) {
  static_cast<SchemeFollower*>(data)->changed(desktop_color_scheme());
}

}  // namespace

ColorScheme desktop_color_scheme() {
  if (std::optional<ColorScheme> scheme = portal_scheme()) return *scheme;
  return gtk_scheme();
}

void follow_desktop_color_scheme(std::function<void(ColorScheme)> changed) {
  // Followed for the rest of the run, so never freed.
  auto* follower = new SchemeFollower{std::move(changed)};
  if (has_session_bus()) {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // Kept by the subscription for the rest of the run.
      g_dbus_connection_signal_subscribe(
          bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
          "SettingChanged", "/org/freedesktop/portal/desktop", PORTAL_NAMESPACE,
          G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower, nullptr);
    }
  }
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_gtk_setting_changed), follower);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting_changed),
                     follower);
  }
}

}  // namespace twinpane::shell
