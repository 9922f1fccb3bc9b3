// twinpane-page-host: serves the built page to a browser on this machine and
// answers its command calls with the core's command handler, so that the
// page can be driven end to end without the window.
//
//   twinpane-page-host [--page-dir DIR] SOURCE OTHER
//
// Prints the page's address (with the run's token) as its first line of
// standard output, then serves until it is ended.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diff/run_diff_line.h"
#include "http_server.h"
#include "main/command_handler.h"
#include "main/startup_record.h"
#include "page_host.h"

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// TEMPORARY, until the application's startup step lands: read the two files
// and diff them, with no language detection, and store the record the way
// the startup step will. Replace this with a call to startup(args).
std::optional<std::string> store_startup_record(const std::string& source_path,
                                                const std::string& other_path) {
  std::optional<std::string> source = read_whole_file(source_path);
  if (!source) return "cannot read " + source_path;
  std::optional<std::string> other = read_whole_file(other_path);
  if (!other) return "cannot read " + other_path;
  twinpane::InitialSetup setup;
  setup.initial_diff = twinpane::diff::run_diff_line(*source, *other);
  setup.source_input = std::move(source);
  setup.other_input = std::move(other);
  twinpane::CLI_ARGS.set(std::move(setup));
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

  if (std::optional<std::string> error = store_startup_record(files[0], files[1])) {
    std::cerr << *error << "\n";
    return 1;
  }

  try {
    page_host::HttpServer server;
    page_host::PageHost host(page_dir, page_host::random_token(), server.port(),
                             [](std::string_view name, const nlohmann::ordered_json& args) {
                               twinpane::CommandAnswer answer =
                                   twinpane::handle_command(name, args);
                               return page_host::CommandAnswer{answer.ok, std::move(answer.value)};
                             });
    std::cout << host.page_url() << std::endl;
    server.run([&host](const page_host::HttpRequest& request) { return host.respond(request); });
  } catch (const std::exception& error) {
    std::cerr << "twinpane-page-host: " << error.what() << "\n";
    return 1;
  }
}
