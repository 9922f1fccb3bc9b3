// Runs the window shell on the bridge check page with a handler of its own: "echo" answers its
// arguments, "nothing" answers null, "fail" answers an error, and "report" prints the page's
// findings as one JSON line on standard output and closes the window.
#include <cstdio>
#include <iostream>

#include "main/app_config.h"
#include "shell/shell.h"

namespace twinpane::shell {
std::span<const EmbeddedFile> bridge_page_files();
}

int main() {
  using twinpane::shell::CommandReply;
  auto handler = [](std::string_view command, const nlohmann::ordered_json& args) {
    if (command == "echo") return CommandReply{true, args};
    if (command == "nothing") return CommandReply{true, nullptr};
    if (command == "report") {
      std::cout << args.dump() << std::endl;
      twinpane::shell::request_quit();
      return CommandReply{true, nullptr};
    }
    return CommandReply{false, "failed on purpose: " + std::string(command)};
  };
  auto result = twinpane::shell::run({
      .config = twinpane::APP_CONFIG,
      .page = twinpane::shell::bridge_page_files(),
      .icons = {},
      .handler = handler,
  });
  if (auto* error = std::get_if<twinpane::shell::RunError>(&result)) {
    std::cerr << "bridge harness: " << error->message << "\n";
    return 2;
  }
  return std::get<int>(result);
}
