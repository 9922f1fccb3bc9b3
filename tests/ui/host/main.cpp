// twinpane-page-host: serves the built page to a browser on this machine and
// answers its command calls with the core's commands (core_commands, and
// load_file and save_file), so that the page can be driven end to end without
// the window. Given two folders, it compares them as the window does, and the
// folder view's events reach the page over its event stream. The reader's settings
// start at their defaults and are kept in memory for the host's run, never in
// the user's file; the desktop's colour scheme is always "light" (a test that
// wants the dark theme asks the browser for it).
//
//   twinpane-page-host [--page-dir DIR] SOURCE OTHER
//
// SOURCE and OTHER are taken as the program takes them: two files, two
// folders, or a folder and a file.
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
#include "main/folder_commands.h"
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
  auto compared = twinpane::compared_paths(files[0], files[1]);
  if (auto* names = std::get_if<twinpane::FileNames>(&compared)) {
    twinpane::FILE_NAMES.set(std::move(*names));
  }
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
    // The host exists before any call can start a run, and its thread is the server's.
    std::optional<page_host::PageHost> host;
    twinpane::FolderRuns runs([&server, &host](std::string_view name, nlohmann::ordered_json data) {
      server.post([&server, &host, name = std::string(name), data = std::move(data)] {
        server.broadcast(host->publish(name, data));
      });
    });
    for (twinpane::shell::Command& command : twinpane::folder_commands(runs, files)) {
      commands.push_back(std::move(command));
    }
    host.emplace(page_dir, page_host::random_token(), server.port(), commands,
                 std::move(start_texts));
    std::cout << host->page_url() << std::endl;
    server.run([&host](const page_host::HttpRequest& request, const page_host::Respond& respond) {
      host->respond(request, respond);
    });
  } catch (const std::exception& error) {
    std::cerr << "twinpane-page-host: " << error.what() << "\n";
    return 1;
  }
}
