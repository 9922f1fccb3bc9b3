// The GTK 3 and WebKitGTK 4.1 backend of the window shell.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/command_worker.h"
#include "shell/protocol_commands.h"
#include "shell/shell.h"
#include "shell/start_trace.h"
#include "shell/window_parts.h"
#include "updater/updater_gtk.h"

namespace twinpane::shell {
namespace {

struct Shell {
  std::span<const EmbeddedFile> page;
  std::string token;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The program's commands and the window's own (the file choosers).
  std::vector<Command> commands;
  // The file each pane shows (source, other), watched for changes on disk.
  std::array<std::string, 2> shown_files;
  std::array<FileWatch, 2> watches;
  // The page's long texts, kept for its next changes; used on the main thread only.
  SentTexts sent_texts{KEPT_TEXTS_PER_NAME};
  // Exists while the main loop runs.
  std::unique_ptr<CommandWorker> worker;
  // Where the window's size is kept, or null; the size it opened at, and the one it was last
  // given that is still to be written.
  SettingsStore* settings = nullptr;
  WindowSize start_size;
  std::optional<WindowSize> unsaved_size;
  bool resized = false;
  guint save_timer = 0;
  // Whether the window is on screen yet, and whether it takes the focus when it is.
  bool shown = false;
  bool focus = true;
  // Holds the web view until the window is shown: an off-screen window at the window's size, in
  // which the page lays out and draws as it would on screen (see start_off_screen).
  GtkWidget* stage = nullptr;
};

// A resize by dragging comes as a stream of sizes: the file is written once the window has kept
// one for this long, and when it closes.
constexpr guint SAVE_SIZE_DELAY_MS = 500;

template <typename T>
struct GFreeDeleter {
  void operator()(T* pointer) const { g_free(pointer); }
};
using GString_ptr = std::unique_ptr<char, GFreeDeleter<char>>;

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file: %s",
                              webkit_uri_scheme_request_get_uri(request));
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded page files; nothing is read from disk.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* shell = static_cast<const Shell*>(data);
  if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) return finish_not_found(request);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto file = find_embedded_file(shell->page, path);
  if (!file) return finish_not_found(request);

  GInputStream* stream =
      g_memory_input_stream_new_from_data(file->bytes.data(), file->bytes.size(), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  std::string content_type(file->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Also as a header, so that the page's own requests (fetch) see the type too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using JSCValue_ptr = std::unique_ptr<JSCValue, GObjectUnref>;

// A deeper value goes the long way, whose parse refuses it.
constexpr int MAX_PLAIN_DEPTH = protocol::MAX_DEPTH;

// Whether an object is plain data as a literal makes it: no prototype of its own (so no
// toJSON, no Date, no boxed string) and not callable.
bool is_plain_object(JSCValue* value) {
  if (jsc_value_is_function(value) || jsc_value_is_typed_array(value) ||
      jsc_value_is_array_buffer(value)) {
    return false;
  }
  JSCContext* context = jsc_value_get_context(value);
  JSCValue_ptr test(jsc_context_evaluate(
      context,
      "(v) => { const p = Object.getPrototypeOf(v); return p === Object.prototype || p === null; }",
      -1));
  JSCValue_ptr plain(jsc_value_function_call(test.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return plain && jsc_value_to_boolean(plain.get());
}

// The posted value as the JSON tree its text form would parse into, read straight from the
// script value: a message may carry a text whole (one whose base the bridge does not hold, or
// every text of a resend), megabytes at a hundred thousand lines, and writing it out as JSON
// text only to parse it again costs the main thread as much as the diff. Only plain data
// (objects, arrays, strings, finite numbers, booleans, null) is read this way; anything whose
// text form JSON would write differently (undefined, dates, objects with toJSON) answers
// nothing, and the caller takes the text route.
std::optional<nlohmann::ordered_json> plain_json(JSCValue* value, int depth) {
  if (depth > MAX_PLAIN_DEPTH) return std::nullopt;
  if (jsc_value_is_null(value)) return nlohmann::ordered_json(nullptr);
  if (jsc_value_is_boolean(value)) return nlohmann::ordered_json(jsc_value_to_boolean(value) != 0);
  if (jsc_value_is_string(value)) {
    // With its length: a text may hold NUL characters, which a C string would cut off at.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                            &g_bytes_unref);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return nlohmann::ordered_json(
        std::string(data == nullptr ? "" : data, data == nullptr ? 0 : size));
  }
  if (jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    if (!std::isfinite(number)) return std::nullopt;
    // As the text form parses: whole numbers written without a fraction are integers.
    if (number == std::trunc(number) && number >= 0 && number < 0x1p64) {
      return nlohmann::ordered_json(static_cast<std::uint64_t>(number));
    }
    if (number == std::trunc(number) && number < 0 && number >= -0x1p63) {
      return nlohmann::ordered_json(static_cast<std::int64_t>(number));
    }
    return nlohmann::ordered_json(number);
  }
  if (jsc_value_is_array(value)) {
    JSCValue_ptr length_value(jsc_value_object_get_property(value, "length"));
    const auto length = static_cast<guint>(jsc_value_to_int32(length_value.get()));
    auto array = nlohmann::ordered_json::array();
    for (guint i = 0; i < length; ++i) {
      JSCValue_ptr item(jsc_value_object_get_property_at_index(value, i));
      auto converted = plain_json(item.get(), depth + 1);
      if (!converted) return std::nullopt;
      array.push_back(std::move(*converted));
    }
    return array;
  }
  if (jsc_value_is_object(value) && is_plain_object(value)) {
    auto object = nlohmann::ordered_json::object();
    std::unique_ptr<gchar*, decltype(&g_strfreev)> names(
        jsc_value_object_enumerate_properties(value), &g_strfreev);
    for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
      JSCValue_ptr member(jsc_value_object_get_property(value, *name));
      auto converted = plain_json(member.get(), depth + 1);
      if (!converted) return std::nullopt;
      object[*name] = std::move(*converted);
    }
    return object;
  }
  return std::nullopt;
}

using ScriptReply_ptr = std::shared_ptr<WebKitScriptMessageReply>;

// Hands one reply to the page's waiting call: the answer as its JSON text, which the page
// parses, or the error text the call is rejected with.
void send_reply(JSCContext* context, WebKitScriptMessageReply* reply, CommandReply answer) {
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    return;
  }
  auto* text = new std::string(std::move(answer.text));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer held) { delete static_cast<std::string*>(held); },
      text);
  JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* view_uri = webkit_web_view_get_uri(shell->view);
  std::variant<BridgeCall, CommandReply> read;
  if (auto envelope = plain_json(value, 0)) {
    read = read_bridge_envelope(std::move(*envelope), shell->token, view_uri ? view_uri : "",
                                shell->commands, shell->sent_texts);
  } else {
    GString_ptr json(jsc_value_to_json(value, 0));
    read = read_bridge_message(json ? json.get() : "", shell->token, view_uri ? view_uri : "",
                               shell->commands, shell->sent_texts);
  }
  JSCContext* context = jsc_value_get_context(value);
  if (auto* refusal = std::get_if<CommandReply>(&read)) {
    send_reply(context, reply, std::move(*refusal));
    return TRUE;
  }
  // The reply and the context stay referenced until the call's answer comes back.
  ScriptReply_ptr held(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
  std::shared_ptr<JSCContext> held_context(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
  BridgeCall& call = std::get<BridgeCall>(read);
  shell->worker->submit(call.command, std::move(call.prepared),
                        [held, held_context](CommandReply answer) {
                          send_reply(held_context.get(), held.get(), std::move(answer));
                        });
  return TRUE;
}

// Runs on the main thread whenever the worker wakes it: answers are ready, or a call of a command
// of the window's thread waits for its turn here.
gboolean deliver_answers(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->worker) shell->worker->deliver_ready();
  return G_SOURCE_REMOVE;
}

// Keeps every frame on the app's own documents: links and scripts that lead elsewhere go
// nowhere, and no second window opens.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && may_navigate_to(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The web process has the page's document: the first moment the page's side is known to run.
void trace_page_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  trace("web process ready");
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(trace_page_committed),
                                       nullptr);
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
  constexpr gboolean developer_tools = FALSE;
#else
  constexpr gboolean developer_tools = TRUE;
#endif
  webkit_settings_set_enable_developer_extras(settings, developer_tools);
  // The page is text, a canvas strip and a few controls: drawn in software, a keystroke reaches
  // the screen in a fraction of the time that the compositor's GL path takes, which on machines
  // without a usable GPU (a remote or virtual display) is software GL as well.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Nothing the page does needs these; each costs memory or start-up work in the web process
  // (the page cache keeps a page to go back to, which this one never leaves).
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  return settings;
}

WebKitWebContext* make_context(Shell* shell) {
  // Ephemeral: the page keeps no cookies, storage or cache beyond this run.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One page, read from memory, never a second document: the smallest caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(APP_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure so the page gets the same APIs as an https page; CORS-enabled so its module
  // scripts load.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

WebKitUserContentManager* make_content_manager(Shell* shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  std::string name(protocol::HANDLER);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                         nullptr);
  std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), shell);
  std::string source = bridge_script(shell->token);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

void set_window_icons(GtkWindow* window, std::span<const EmbeddedFile> icons) {
  GList* pixbufs = nullptr;
  for (const EmbeddedFile& icon : icons) {
    if (icon.content_type != "image/png") continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, icon.bytes.data(), icon.bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        pixbufs = g_list_append(pixbufs, g_object_ref(pixbuf));
      }
    }
    g_object_unref(loader);
  }
  gtk_window_set_icon_list(window, pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

// The work area (the screen less panels and docks) of the primary monitor, or of the first one
// where none is primary; no size when there is no monitor.
WindowSize work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

void save_window_size(Shell& shell) {
  if (shell.save_timer != 0) {
    g_source_remove(shell.save_timer);
    shell.save_timer = 0;
  }
  if (shell.settings == nullptr || !shell.unsaved_size) return;
  Settings next = shell.settings->get();
  next.window = *shell.unsaved_size;
  shell.unsaved_size.reset();
  if (auto failed = shell.settings->set(std::move(next))) {
    std::fprintf(stderr, "twinpane: the window's size was not saved: %s\n", failed->c_str());
  }
}

// Notes the window's new size to be kept. A maximised or full-screen window keeps the size it
// had before, which it returns to. Until the window is first resized its size is not the user's
// choice: a window never resized goes on fitting the screen it opens on, and a kept size that
// was cut down to a smaller screen is kept for a larger one.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  const auto state = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  if (shell->settings == nullptr || gtk_window_is_maximized(window) ||
      (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0) {
    return FALSE;
  }
  WindowSize size;
  gtk_window_get_size(window, &size.width, &size.height);
  if (!shell->resized && size == shell->start_size) return FALSE;
  shell->resized = true;
  const std::optional<WindowSize>& kept = shell->settings->get().window;
  if (kept && size == *kept) {
    shell->unsaved_size.reset();
    return FALSE;
  }
  shell->unsaved_size = size;
  if (shell->save_timer != 0) g_source_remove(shell->save_timer);
  shell->save_timer = g_timeout_add(
      SAVE_SIZE_DELAY_MS,
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<Shell*>(data);
        shell->save_timer = 0;
        save_window_size(*shell);
        return G_SOURCE_REMOVE;
      },
      shell);
  return FALSE;
}

// The pane a side's name (protocol.json's sides) names: 0 the source, 1 the other.
std::optional<size_t> side_index(std::string_view side) {
  if (side == protocol::SIDE_SOURCE) return 0;
  if (side == protocol::SIDE_OTHER) return 1;
  return std::nullopt;
}

std::string_view side_of(size_t index) {
  return index == 0 ? protocol::SIDE_SOURCE : protocol::SIDE_OTHER;
}

// Watches the file pane `index` shows, telling the page when it changes on disk.
void watch_shown_file(Shell& shell, size_t index) {
  shell.watches[index].watch(shell.shown_files[index], [&shell, index] {
    send_page_event(shell.view, protocol::events::FILE_CHANGED_ON_DISK,
                    {{"side", side_of(index)}, {"path", shell.shown_files[index]}});
  });
}

// Opens a chooser for pane `side`; what the user picks reaches the page as the event `event`.
CommandReply open_chooser(Shell& shell, std::string_view command, std::string_view side_arg,
                          const std::string& side, bool save, std::string_view event) {
  const std::optional<size_t> index = side_index(side);
  if (!index) {
    return mistyped_argument(command, side_arg,
                             "unknown side `" + side + "`; the sides are source, other");
  }
  open_file_chooser(shell.window, save, shell.shown_files[*index],
                    [&shell, side, event](std::string path) {
                      send_page_event(shell.view, event, {{"side", side}, {"path", path}});
                    });
  return CommandReply::json("null");
}

// Starts the web view in an off-screen window of the size the window opens at: the web process
// draws the page there as it would on screen (a view in a hidden window is not drawn, and its
// page gets no animation frames), so that the window, once shown, starts with the page's last
// frame instead of an empty one.
void start_off_screen(Shell& shell, WindowSize size) {
  shell.stage = gtk_offscreen_window_new();
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), size.width, size.height);
  gtk_container_add(GTK_CONTAINER(shell.stage), GTK_WIDGET(shell.view));
  gtk_widget_show_all(shell.stage);
}

// Puts the window on screen, once, with the web view moved into it from its stage.
void show_window(Shell& shell) {
  if (shell.shown) return;
  shell.shown = true;
  if (shell.stage != nullptr) {
    GtkWidget* view = GTK_WIDGET(shell.view);
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(shell.stage), view);
    gtk_widget_set_size_request(view, -1, -1);
    gtk_container_add(GTK_CONTAINER(shell.window), view);
    g_object_unref(view);
    gtk_widget_destroy(shell.stage);
    shell.stage = nullptr;
  }
  gtk_widget_show_all(GTK_WIDGET(shell.window));
  if (shell.focus) gtk_window_present(shell.window);
  trace("window shown");
}

// A page that cannot load, or whose web process ended, will never ask to be shown.
void show_on_load_failure(WebKitWebView* view, Shell& shell) {
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        show_window(*static_cast<Shell*>(data));
        return FALSE;
      }),
      &shell);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) { show_window(*static_cast<Shell*>(data)); }),
                   &shell);
}

// The commands only the window can answer: each opens a chooser and answers at once, so that no
// other call waits behind a dialog the user may leave open; and the page's word that its first
// frame is ready to be seen.
std::vector<Command> window_commands(Shell& shell) {
  using protocol::ChooseFile;
  using protocol::ChooseSavePath;
  using protocol::ShowWindow;
  return {
      make_command<ShowWindow>(ShowWindow::DECL,
                               [&shell](const ShowWindow&, const std::atomic<bool>&) {
                                 show_window(shell);
                                 return CommandReply::json("null");
                               }),
      make_command<ChooseFile>(ChooseFile::DECL,
                               [&shell](const ChooseFile& args, const std::atomic<bool>&) {
                                 return open_chooser(shell, ChooseFile::DECL.name, ChooseFile::SIDE,
                                                     args.side, false,
                                                     protocol::events::FILE_CHOSEN);
                               }),
      make_command<ChooseSavePath>(ChooseSavePath::DECL,
                                   [&shell](const ChooseSavePath& args, const std::atomic<bool>&) {
                                     return open_chooser(shell, ChooseSavePath::DECL.name,
                                                         ChooseSavePath::SIDE, args.side, true,
                                                         protocol::events::SAVE_PATH_CHOSEN);
                                   }),
  };
}

// The shell while `run` runs its loop, else null; read and written on the main thread only.
Shell* shell_instance = nullptr;

}  // namespace

std::variant<int, RunError> run(const ShellOptions& options) {
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    RunError failure{error ? error->message : "cannot initialise GTK"};
    if (error) g_error_free(error);
    return failure;
  }
  g_set_prgname(options.program_name.c_str());
  g_set_application_name(options.window.title.c_str());

  // Lives until the process ends: the web view calls back into it until then.
  static Shell shell;
  shell.page = options.page;
  shell.token = make_bridge_token();
  shell.commands.assign(options.commands.begin(), options.commands.end());
  for (Command& command : window_commands(shell)) shell.commands.push_back(std::move(command));
  shell.shown_files = options.shown_files;
  for (const auto& [name, text] : options.start_texts) {
    shell.sent_texts.hold(name, START_TEXT_ID, text);
  }
  // From here on texts handed to hold_start_texts from another thread find the shell.
  shell_instance = &shell;

  const WindowOptions& settings = options.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return RunError{"the window could not be created"};
  trace("window created");
  gtk_widget_set_name(window, settings.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  shell.settings = options.settings;
  shell.start_size =
      start_window_size(shell.settings != nullptr ? shell.settings->get().window : std::nullopt,
                        work_area(), {settings.inner_width, settings.inner_height});
  gtk_window_set_default_size(GTK_WINDOW(window), shell.start_size.width, shell.start_size.height);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
  gtk_window_set_accept_focus(GTK_WINDOW(window), settings.focus);
  set_window_icons(GTK_WINDOW(window), options.icons);
  if (settings.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &shell);

  WebKitWebContext* context = make_context(&shell);
  WebKitUserContentManager* manager = make_content_manager(&shell);
  WebKitSettings* web_settings = make_settings();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              manager, "settings", web_settings, nullptr));
  // The view holds its own references to these.
  g_object_unref(web_settings);
  g_object_unref(manager);
  g_object_unref(context);
  if (view == nullptr) return RunError{"the web view could not be created"};
  trace("web view created");
  shell.view = WEBKIT_WEB_VIEW(view);
  shell.window = GTK_WINDOW(window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  take_file_drops(shell.view, [](std::string path, double x, double y) {
    send_page_event(shell.view, protocol::events::FILE_DROPPED,
                    {{"path", std::move(path)}, {"x", x}, {"y", y}});
  });
  follow_desktop_color_scheme([](ColorScheme scheme) {
    send_page_event(shell.view, protocol::events::COLOR_SCHEME_CHANGED,
                    std::string(color_scheme_name(scheme)));
  });
  for (size_t index = 0; index < shell.shown_files.size(); ++index) watch_shown_file(shell, index);
  if (tracing()) g_signal_connect(view, "load-changed", G_CALLBACK(trace_page_committed), nullptr);

  shell.focus = settings.focus;
  if (options.show_when_page_asks) {
    start_off_screen(shell, shell.start_size);
    show_on_load_failure(shell.view, shell);
  } else {
    gtk_container_add(GTK_CONTAINER(window), view);
  }
  webkit_web_view_load_uri(shell.view, traced_entry_uri(APP_ENTRY_URI).c_str());
  if (!options.show_when_page_asks && settings.visible) {
    show_window(shell);
  }
  // The startup record is already stored: the check runs alongside the page from here on.
  if (options.update_check) {
    updater::start_update_check(GTK_WINDOW(window), options.version);
  }
  // Messages arrive only from the main loop, so the command thread starts just before it.
  shell.worker = std::make_unique<CommandWorker>(
      [] { g_idle_add_full(G_PRIORITY_DEFAULT, deliver_answers, &shell, nullptr); });
  gtk_main();
  shell_instance = nullptr;
  for (FileWatch& watch : shell.watches) watch.stop();
  // The size the window was closed at, if it was resized just before.
  save_window_size(shell);
  // Stops the command thread (a running diff is cancelled) before the process ends.
  shell.worker.reset();
  // An update being written beside the program is finished or removed before the process ends.
  updater::settle_installs_before_exit();
  return 0;
}

void show_file(std::string side, std::string path, std::string title) {
  struct Shown {
    std::string side;
    std::string path;
    std::string title;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* shown = static_cast<const Shown*>(data);
        const std::optional<size_t> index = side_index(shown->side);
        if (shell_instance == nullptr || !index) return G_SOURCE_REMOVE;
        Shell& shell = *shell_instance;
        gtk_window_set_title(shell.window, shown->title.c_str());
        shell.shown_files[*index] = shown->path;
        watch_shown_file(shell, *index);
        return G_SOURCE_REMOVE;
      },
      new Shown{std::move(side), std::move(path), std::move(title)},
      [](gpointer data) { delete static_cast<Shown*>(data); });
}

void hold_start_texts(std::vector<std::pair<std::string, std::string_view>> texts) {
  using Texts = std::vector<std::pair<std::string, std::string_view>>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (shell_instance == nullptr) return G_SOURCE_REMOVE;
        for (const auto& [name, text] : *static_cast<const Texts*>(data)) {
          shell_instance->sent_texts.hold(name, START_TEXT_ID, text);
        }
        return G_SOURCE_REMOVE;
      },
      new Texts(std::move(texts)), [](gpointer data) { delete static_cast<Texts*>(data); });
}

void send_event(std::string name, nlohmann::ordered_json data) {
  struct Event {
    std::string name;
    nlohmann::ordered_json data;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer held) -> gboolean {
        const auto* event = static_cast<const Event*>(held);
        if (shell_instance != nullptr)
          send_page_event(shell_instance->view, event->name, event->data);
        return G_SOURCE_REMOVE;
      },
      new Event{std::move(name), std::move(data)},
      [](gpointer held) { delete static_cast<Event*>(held); });
}

void request_quit() {
  g_idle_add(
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace twinpane::shell
