// Runs the window shell on the bridge check page with a handler of its own: "echo" answers its
// arguments, "nothing" answers null, "fail" answers an error, "wait" answers once a newer call
// has cancelled it (or "not cancelled" when it is the newest), and "report" prints the page's
// findings as one JSON line on standard output and closes the window.
#include <cstdio>
#include <iostream>
#include <thread>

#include "shell/shell.h"

namespace twinpane::shell {
std::span<const EmbeddedFile> bridge_page_files();
}

int main() {
  using twinpane::shell::CommandReply;
  auto handler = [](std::string_view command, const nlohmann::ordered_json& args,
                    const std::atomic<bool>& cancel) {
    if (command == "echo") return CommandReply::json(args.dump());
    if (command == "nothing") return CommandReply::json("null");
    if (command == "wait") {
      // Stands in for a long diff: runs until a newer "wait" cancels it, or gives up after a
      // while when it is the last one.
      for (int i = 0; i < 200 && !cancel.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return CommandReply::json(R"("not cancelled")");
    }
    if (command == "report") {
      std::cout << args.dump() << std::endl;
      twinpane::shell::request_quit();
      return CommandReply::json("null");
    }
    return CommandReply::error("failed on purpose: " + std::string(command));
  };
  auto result = twinpane::shell::run({
      .program_name = "twinpane",
      .version = "0.0.0",
      .window = {.label = "main", .title = "bridge check"},
      .page = twinpane::shell::bridge_page_files(),
      .icons = {},
      .handler = handler,
      .superseded_by_newer = [](std::string_view command) { return command == "wait"; },
      .start_texts = {},
      .update_check = false,
  });
  if (auto* error = std::get_if<twinpane::shell::RunError>(&result)) {
    std::cerr << "bridge harness: " << error->message << "\n";
    return 2;
  }
  return std::get<int>(result);
}
