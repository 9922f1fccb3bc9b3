#include "main/command_line.h"

#include <memory>

#include <CLI/CLI.hpp>

namespace twinpane {
namespace {

// The help opens with the name and version line and then the about text, so that dropping the
// first two lines of it (as the startup step does) leaves the usage and the arguments.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(const AppConfig& config) : config_(config) {}

  std::string make_description(const CLI::App*) const override {
    std::string header = std::string(config_.product_name) + " " + std::string(config_.version) +
                         "\n" + std::string(config_.about) + "\n";
    return header + "\n";
  }

 private:
  const AppConfig& config_;
};

// The rendered help ends with a blank line; without it the last three lines are the options
// block, which the startup step's shortened help leaves out.
std::string without_trailing_blank_lines(std::string text) {
  while (text.size() >= 2 && text.ends_with("\n\n")) text.pop_back();
  return text;
}

}  // namespace

std::variant<ParsedArgs, CommandLineError> read_command_line(const AppConfig& config,
                                                             const std::vector<std::string>& args) {
  CLI::App app{std::string(config.about), std::string(config.product_name)};
  app.formatter(std::make_shared<HelpFormatter>(config));
  app.get_formatter()->column_width(16);
  app.set_version_flag("-V,--version", std::string(config.version));

  std::string source;
  std::string other;
  CLI::Option* source_option = app.add_option("source", source, "The source file to diff");
  CLI::Option* other_option =
      app.add_option("other", other, "The other file to compare the source towards");

  // CLI11 consumes its argument vector from the back.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParsedArgs{{"help", {without_trailing_blank_lines(app.help()), 0}}};
  } catch (const CLI::CallForVersion&) {
    return ParsedArgs{{"version", {nullptr, 0}}};
  } catch (const CLI::ParseError& error) {
    return CommandLineError{error.what()};
  }

  auto entry = [](const CLI::Option* option, const std::string& value) {
    if (option->count() == 0) return ArgEntry{false, 0};
    return ArgEntry{value, option->count()};
  };
  return ParsedArgs{{"source", entry(source_option, source)},
                    {"other", entry(other_option, other)}};
}

}  // namespace twinpane
