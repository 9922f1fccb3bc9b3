#include <gtk/gtk.h>

#include "shell/shell.h"

namespace twinpane::shell {

void set_desktop_clipboard(std::string_view text) {
  // GTK copies the text and answers for it until another program takes the clipboard.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                         static_cast<gint>(text.size()));
}

}  // namespace twinpane::shell
