// twinpane-page-host: serves the built page to a browser on this machine and
// answers its command calls with the core's commands (core_commands, and
// load_file and save_file), so that the page can be driven end to end without
// the window. The reader's settings
// start at their defaults and are kept in memory for the host's run, never in
// the user's file; the desktop's colour scheme is always "light" (a test that
// wants the dark theme asks the browser for it).
//
//   twinpane-page-host [--page-dir DIR] SOURCE OTHER
//
// Prints the page's address (with the run's token) as its first line of
// standard output, then serves until it is ended.
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http_server.h"
#include "main/command_handler.h"
#include "main/compared_files.h"
#include "main/file_commands.h"
#include "main/file_names.h"
#include "main/startup.h"
#include "main/startup_record.h"
#include "page_host.h"
#include "shell/protocol_commands.h"
#include "shell/settings.h"
#include "shell/settings_commands.h"

namespace {

// The same startup step the window runs: read both files, detect their
// languages, diff them, and store the record the page asks for.
std::optional<std::string> store_startup_record(const std::vector<std::string>& files) {
  auto result = twinpane::startup(files);
  if (auto* error = std::get_if<std::string>(&result)) return *error;
  twinpane::CLI_ARGS.set(std::move(std::get<twinpane::InitialSetup>(result)));
  twinpane::FILE_NAMES.set({files[0], files[1]});
  return std::nullopt;
}

int usage() {
  std::cerr << "usage: twinpane-page-host [--page-dir DIR] SOURCE OTHER\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page_dir = TWINPANE_PAGE_DIR;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--page-dir" && i + 1 < argc) {
      page_dir = argv[++i];
    } else if (arg.starts_with("-")) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return usage();

  if (std::optional<std::string> error = store_startup_record(files)) {
    std::cerr << *error << "\n";
    return 1;
  }

  // As the window does: the files' texts as loaded are held for the page's first changes.
  std::vector<std::pair<std::string, std::string_view>> start_texts;
  const twinpane::InitialSetup& record = *twinpane::CLI_ARGS.get();
  using twinpane::protocol::DiffLine;
  if (record.source_input) start_texts.emplace_back(DiffLine::SRC, *record.source_input);
  if (record.other_input) start_texts.emplace_back(DiffLine::TO_DIFF, *record.other_input);

  try {
    twinpane::shell::SettingsStore settings{twinpane::shell::Settings{}};
    std::vector<twinpane::shell::Command> commands = twinpane::core_commands();
    // Loading and saving as in the window; there is no window to retitle, no chooser to open
    // and no file watched, so the page's tests send it those events themselves.
    twinpane::ComparedFiles files(twinpane::FILE_NAMES.get(), &record);
    for (twinpane::shell::Command& command : twinpane::file_commands(files)) {
      commands.push_back(std::move(command));
    }
    for (twinpane::shell::Command& command : twinpane::shell::settings_commands(
             settings, [] { return twinpane::shell::ColorScheme::Light; })) {
      commands.push_back(std::move(command));
    }
    // There is no window to show.
    commands.push_back(twinpane::shell::make_command<twinpane::protocol::ShowWindow>(
        twinpane::protocol::ShowWindow::DECL,
        [](const twinpane::protocol::ShowWindow&, const std::atomic<bool>&) {
          return twinpane::shell::CommandReply::json("null");
        }));
    page_host::HttpServer server;
    page_host::PageHost host(page_dir, page_host::random_token(), server.port(), commands,
                             std::move(start_texts));
    std::cout << host.page_url() << std::endl;
    server.run([&host](const page_host::HttpRequest& request, const page_host::Respond& respond) {
      host.respond(request, respond);
    });
  } catch (const std::exception& error) {
    std::cerr << "twinpane-page-host: " << error.what() << "\n";
    return 1;
  }
}
