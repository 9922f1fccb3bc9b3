// The update check as the window runs it: GTK yes/no dialogs, the build's settings, and a
// restart that replaces this process with the newly installed program.
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "updater/updater.h"

namespace twinpane::updater {

// Dialogs shown on the GTK main thread, modal to parent (which may be null). The object may be
// used from any thread except the main one, since each question waits for the main loop.
// Thread rule: create on the main thread.
std::shared_ptr<UpdateDialogs> make_gtk_update_dialogs(GtkWindow* parent);

// Starts the configured update check in the background and returns at once; a build without an
// update host does nothing. Thread rule: call on the main thread, after the startup step.
void start_update_check(GtkWindow* parent, const std::string& running_version);

}  // namespace twinpane::updater
