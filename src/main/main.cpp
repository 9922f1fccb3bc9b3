// twinpane: compares two text files side by side in one window.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "main/app_config.h"
#include "main/command_handler.h"
#include "main/compared_files.h"
#include "main/file_commands.h"
#include "main/file_names.h"
#include "main/folder_commands.h"
#include "main/startup.h"
#include "shell/protocol_commands.h"
#include "shell/settings.h"
#include "shell/settings_commands.h"
#include "shell/shell.h"
#include "shell/start_trace.h"

namespace {

twinpane::shell::WindowOptions window_options(const twinpane::WindowConfig& window) {
  return {
      .label = std::string(window.label),
      .title = std::string(window.title),
      .inner_width = window.inner_width,
      .inner_height = window.inner_height,
      .resizable = window.resizable,
      .decorations = window.decorations,
      .visible = window.visible,
      .focus = window.focus,
      .fullscreen = window.fullscreen,
      .maximized = window.maximized,
  };
}

// The files' texts as the page gets them in the startup record, under the names of the
// diff_line arguments that carry each editor's text: the page's first edit of a large file then
// sends the change, not both texts whole. The record is kept for the life of the process.
std::vector<std::pair<std::string, std::string_view>> start_texts(
    const twinpane::InitialSetup& record) {
  std::vector<std::pair<std::string, std::string_view>> texts;
  using twinpane::protocol::DiffLine;
  if (record.source_input) texts.emplace_back(DiffLine::SRC, *record.source_input);
  if (record.other_input) texts.emplace_back(DiffLine::TO_DIFF, *record.other_input);
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  // The one environment variable of the program's own: a debugging switch, read here once.
  const char* trace_switch = std::getenv("TWINPANE_TRACE");
  twinpane::shell::start_trace(trace_switch != nullptr && std::string_view(trace_switch) == "1");
  twinpane::shell::trace("main entered");
  // The command line is read before the display is opened, so that its errors, the help and the
  // version work in a terminal without a display.
  const std::optional<twinpane::FileNames> named =
      twinpane::on_command_line(std::vector<std::string>(argv + 1, argv + argc));

  const twinpane::AppConfig& config = twinpane::APP_CONFIG;
  twinpane::shell::WindowOptions window = window_options(config.window);
  // The files on show, which the page may replace; the window follows each replacement with
  // its title and watches the new file.
  twinpane::ComparedFiles files(twinpane::FILE_NAMES.get(), nullptr);
  files.set_listener([](twinpane::Side side, const std::string& path, const std::string& title) {
    twinpane::shell::show_file(std::string(twinpane::side_name(side)), path, title);
  });
  // The files are read, detected and diffed while the window, the web view and its processes
  // start, which takes longer. The window stays hidden until the page has the record and asks to
  // be shown, so a file that cannot be read ends the start with its one line and no window; its
  // texts are handed to the bridge before the page can be answered with them.
  twinpane::CLI_ARGS.expect();
  std::thread reader([&named, &files] {
    twinpane::on_start_files(named, [&files](const twinpane::InitialSetup& record) {
      files.take_line_ends(record);
      twinpane::shell::hold_start_texts(start_texts(record));
      twinpane::shell::trace("startup record ready");
    });
  });
  window.title = files.title(config.product_name);
  // The reader's choices and the window's last size, read once; written back as they change.
  twinpane::shell::SettingsStore settings(twinpane::shell::settings_path());
  std::vector<twinpane::shell::Command> commands = twinpane::core_commands();
  for (twinpane::shell::Command& command : twinpane::file_commands(files)) {
    commands.push_back(std::move(command));
  }
  // Two folders: the page asks for their comparison, whose rows it is sent as they are found.
  // Declared before the window runs, so its thread is stopped and joined once the window closes.
  twinpane::FolderRuns folder_runs([](std::string_view name, nlohmann::ordered_json data) {
    twinpane::shell::send_event(std::string(name), std::move(data));
  });
  for (twinpane::shell::Command& command : twinpane::folder_commands(folder_runs, files)) {
    commands.push_back(std::move(command));
  }
  for (twinpane::shell::Command& command :
       twinpane::shell::settings_commands(settings, twinpane::shell::desktop_color_scheme)) {
    commands.push_back(std::move(command));
  }
  commands.push_back(twinpane::shell::make_command<twinpane::protocol::SetClipboard>(
      twinpane::protocol::SetClipboard::DECL,
      [](const twinpane::protocol::SetClipboard& args, const std::atomic<bool>&) {
        twinpane::shell::set_desktop_clipboard(args.text.view());
        return twinpane::shell::CommandReply::json("null");
      }));
  auto result = twinpane::shell::run({
      .program_name = std::string(config.product_name),
      .version = std::string(config.version),
      .window = std::move(window),
      .page = twinpane::shell::page_files(),
      .icons = twinpane::shell::icon_files(),
      .commands = commands,
      // Held once the files are read (hold_start_texts above).
      .start_texts = {},
      .settings = &settings,
      .show_when_page_asks = true,
      .update_check = true,
      .shown_files = {files.path(twinpane::Side::Source), files.path(twinpane::Side::Other)},
  });
  // A file's error, when there is one, is the start's one line even where the window failed too.
  reader.join();
  if (const auto* error = std::get_if<twinpane::shell::RunError>(&result)) {
    std::fprintf(stderr, "running the application failed: %s\n", error->message.c_str());
    return 1;
  }
  return std::get<int>(result);
}
