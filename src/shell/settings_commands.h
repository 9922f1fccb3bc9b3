// The page's commands for the reader's kept choices and the desktop's colour scheme:
// - "get_settings": {"whitespace", "hide_unchanged", "wrap_lines"}, in that order, as `store`
//   holds them;
// - "set_settings": takes an object with some of those keys and keeps each at once (written to
//   the store's file); a key it does not know, or a value of another type or choice, is an
//   argument error and keeps nothing of the call;
// - "get_color_scheme": "light" or "dark", from `color_scheme`, asked once and then kept.
// All three run on the window's thread (see protocol.json), which is the one thread that uses
// `store`; the page's test host runs them on its own one thread. `store` must outlive the table.
#pragma once

#include <functional>
#include <vector>

#include "shell/command_table.h"
#include "shell/settings.h"

namespace twinpane::shell {

std::vector<Command> settings_commands(SettingsStore& store,
                                       std::function<ColorScheme()> color_scheme);

}  // namespace twinpane::shell
