// twinpane: compares two text files side by side in one window.

#include <cstdio>
#include <string>
#include <vector>

#include "main/app_config.h"
#include "main/command_handler.h"
#include "main/file_names.h"
#include "main/startup.h"
#include "shell/shell.h"

namespace {

twinpane::shell::CommandReply answer_command(std::string_view command,
                                             const nlohmann::ordered_json& args) {
  twinpane::CommandAnswer answer = twinpane::handle_command(command, args);
  return {answer.ok, std::move(answer.value)};
}

}  // namespace

int main(int argc, char** argv) {
  // The startup step runs before the display is opened, so that its errors, the help and the
  // version work in a terminal without a display and a failed start never shows a window. The
  // record is stored here, well before the page can ask for it.
  twinpane::on_setup(std::vector<std::string>(argv + 1, argv + argc));

  auto result = twinpane::shell::run({
      .config = twinpane::APP_CONFIG,
      .page = twinpane::shell::page_files(),
      .icons = twinpane::shell::icon_files(),
      .handler = answer_command,
      .update_check = true,
      .title =
          twinpane::window_title(twinpane::FILE_NAMES.get(), twinpane::APP_CONFIG.product_name),
  });
  if (const auto* error = std::get_if<twinpane::shell::RunError>(&result)) {
    std::fprintf(stderr, "running the application failed: %s\n", error->message.c_str());
    return 1;
  }
  return std::get<int>(result);
}
