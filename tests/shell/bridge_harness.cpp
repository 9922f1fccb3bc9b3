// Runs the window shell on the bridge check page with a table of its own: "echo" answers its
// `value`, "nothing" answers null, "fail" answers an error, "wait" (newest wins) runs until a
// newer call cancels it (the page then gets the superseded error) or answers "not cancelled"
// when it is the newest, and "report" prints its `value`, the page's findings, as one JSON line
// on standard output and closes the window.
#include <cstdio>
#include <iostream>
#include <thread>
#include <tuple>
#include <vector>

#include "shell/shell.h"

namespace twinpane::shell {
std::span<const EmbeddedFile> bridge_page_files();
}

namespace {

using namespace twinpane::shell;

struct Value {
  nlohmann::ordered_json value;
  static constexpr auto fields() { return std::tuple{Field{"value", &Value::value}}; }
};
struct NoArgs {
  static constexpr auto fields() { return std::tuple{}; }
};
struct Wait {
  std::string id;
  static constexpr auto fields() { return std::tuple{Field{"id", &Wait::id}}; }
};

std::vector<Command> commands() {
  return {
      make_command<Value>({"echo"},
                          [](const Value& args, const std::atomic<bool>&) {
                            return CommandReply::json(args.value.dump());
                          }),
      make_command<NoArgs>(
          {"nothing"},
          [](const NoArgs&, const std::atomic<bool>&) { return CommandReply::json("null"); }),
      make_command<NoArgs>({"fail"},
                           [](const NoArgs&, const std::atomic<bool>&) {
                             return CommandReply::error("failed on purpose: fail");
                           }),
      // Stands in for a long diff: runs until a newer "wait" cancels it, or gives up after a
      // while when it is the last one.
      make_command<Wait>({"wait", true},
                         [](const Wait&, const std::atomic<bool>& cancel) {
                           for (int i = 0; i < 200 && !cancel.load(); ++i) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                           }
                           return CommandReply::json(R"("not cancelled")");
                         }),
      make_command<Value>({"report"},
                          [](const Value& args, const std::atomic<bool>&) {
                            std::cout << args.value.dump() << std::endl;
                            request_quit();
                            return CommandReply::json("null");
                          }),
  };
}

}  // namespace

int main() {
  const std::vector<Command> table = commands();
  auto result = run({
      .program_name = "twinpane",
      .version = "0.0.0",
      .window = {.label = "main", .title = "bridge check"},
      .page = bridge_page_files(),
      .icons = {},
      .commands = table,
      .start_texts = {},
      .update_check = false,
  });
  if (auto* error = std::get_if<RunError>(&result)) {
    std::cerr << "bridge harness: " << error->message << "\n";
    return 2;
  }
  return std::get<int>(result);
}
