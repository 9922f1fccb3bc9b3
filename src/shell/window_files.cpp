// The compared files as the window sees them: watching them on disk, the file choosers, and
// files dropped on the view (see window_parts.h).

#include <memory>
#include <string>
#include <utility>

#include "shell/window_parts.h"

namespace twinpane::shell {

void FileWatch::watch(const std::string& path, std::function<void()> changed) {
  stop();
  if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return;
  GFile* file = g_file_new_for_path(path.c_str());
  monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (monitor_ == nullptr) return;
  changed_ = std::move(changed);
  handler_ = g_signal_connect(
      monitor_, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
        // A change of mode or time alone leaves the text as it was; the hint that a write is
        // done follows a change already told.
        if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
            event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
            event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED) {
          return;
        }
        static_cast<FileWatch*>(data)->changed_();
      }),
      this);
}

void FileWatch::stop() {
  if (monitor_ == nullptr) return;
  g_signal_handler_disconnect(monitor_, handler_);
  g_file_monitor_cancel(monitor_);
  g_object_unref(monitor_);
  monitor_ = nullptr;
  handler_ = 0;
  changed_ = nullptr;
}

void open_file_chooser(GtkWindow* parent, bool save, const std::string& near_path,
                       std::function<void(std::string path)> chosen) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      save ? "Save as" : "Open", parent,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "_Save" : "_Open",
      "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!near_path.empty()) {
    gchar* folder = g_path_get_dirname(near_path.c_str());
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(files, folder);
    g_free(folder);
  }
  // Modal to the window, which still runs its loop: the page's other calls are answered while
  // the chooser is open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* held = new std::function<void(std::string)>(std::move(chosen));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::string)>> chosen(
                         static_cast<std::function<void(std::string)>*>(data));
                     gchar* path = response == GTK_RESPONSE_ACCEPT
                                       ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                       : nullptr;
                     g_object_unref(dialog);
                     if (path == nullptr) return;
                     std::string picked(path);
                     g_free(path);
                     (*chosen)(std::move(picked));
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

namespace {

struct DropTaker {
  std::function<void(std::string, double, double)> dropped;
  // Whether the drag now over the view is one this takes, and where it was dropped.
  bool ours = false;
  bool awaiting_data = false;
  double x = 0;
  double y = 0;
};

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag of files from another program; a drag out of the page itself (selected text) is the
// view's own.
bool brings_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer data) {
  auto* taker = static_cast<DropTaker*>(data);
  taker->ours = brings_files(context);
  if (!taker->ours) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Handled here: the view's own handler would let the page (an editor) take the file's text.
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  // The view never saw this drag arrive, so it must not see it leave either.
  if (static_cast<DropTaker*>(data)->ours) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto* taker = static_cast<DropTaker*>(data);
  if (!brings_files(context)) return FALSE;
  taker->awaiting_data = true;
  taker->x = x;
  taker->y = y;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* taker = static_cast<DropTaker*>(data);
  if (!taker->awaiting_data) return;
  taker->awaiting_data = false;
  taker->ours = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gchar** uris = gtk_selection_data_get_uris(selection);
  gchar* path = uris != nullptr && uris[0] != nullptr
                    ? g_filename_from_uri(uris[0], nullptr, nullptr)
                    : nullptr;
  g_strfreev(uris);
  gtk_drag_finish(context, path != nullptr, FALSE, time);
  if (path == nullptr) return;
  std::string dropped(path);
  g_free(path);
  taker->dropped(std::move(dropped), taker->x, taker->y);
}

}  // namespace

void take_file_drops(WebKitWebView* view,
                     std::function<void(std::string path, double x, double y)> dropped) {
  // Lives as long as the view, which is the window's for the whole run.
  auto* taker = new DropTaker{std::move(dropped)};
  g_object_set_data_full(G_OBJECT(view), "twinpane-drop-taker", taker,
                         [](gpointer held) { delete static_cast<DropTaker*>(held); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), taker);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), taker);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), taker);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), taker);
}

}  // namespace twinpane::shell
