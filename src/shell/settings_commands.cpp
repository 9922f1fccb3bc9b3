#include "shell/settings_commands.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/protocol_commands.h"

namespace twinpane::shell {
namespace {

using Json = nlohmann::ordered_json;

// A value as JSON text for an error message; the page's strings need not be valid UTF-8.
std::string shown(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The whitespace choices as an error message lists them: "exact", "eol", "all".
std::string choices_listed() {
  std::string listed;
  for (std::string_view choice : protocol::WHITESPACE_CHOICES) {
    if (!listed.empty()) listed += ", ";
    listed += '"';
    listed += choice;
    listed += '"';
  }
  return listed;
}

// `settings` with the call's keys applied, or why the call is refused.
std::variant<Settings, std::string> apply_changes(Settings settings, const Json& changes) {
  if (!changes.is_object()) return "expected an object, got " + std::string(changes.type_name());
  for (const auto& [key, value] : changes.items()) {
    if (key == "whitespace") {
      if (!value.is_string() || !is_whitespace_choice(value.get<std::string>())) {
        return "whitespace must be one of " + choices_listed() + ", got " + shown(value);
      }
      settings.whitespace = value.get<std::string>();
    } else if (key == "hide_unchanged" || key == "wrap_lines") {
      if (!value.is_boolean()) return key + " must be a boolean, got " + shown(value);
      (key == "hide_unchanged" ? settings.hide_unchanged : settings.wrap_lines) = value.get<bool>();
    } else {
      return "unknown setting " + shown(key);
    }
  }
  return settings;
}

}  // namespace

std::vector<Command> settings_commands(SettingsStore& store,
                                       std::function<ColorScheme()> color_scheme) {
  using namespace protocol;
  // Asked of the desktop on the first call only: the answer does not change during a run that
  // the page would follow, and asking may wait on the session bus.
  auto scheme = std::make_shared<std::optional<ColorScheme>>();
  return {
      make_command<GetSettings>(GetSettings::DECL,
                                [&store](const GetSettings&, const std::atomic<bool>&) {
                                  const Settings& kept = store.get();
                                  Json answer;
                                  answer["whitespace"] = kept.whitespace;
                                  answer["hide_unchanged"] = kept.hide_unchanged;
                                  answer["wrap_lines"] = kept.wrap_lines;
                                  return CommandReply::json(answer.dump());
                                }),
      make_command<SetSettings>(
          SetSettings::DECL,
          [&store](const SetSettings& args, const std::atomic<bool>&) {
            auto changed = apply_changes(store.get(), args.settings);
            if (auto* reason = std::get_if<std::string>(&changed)) {
              return mistyped_argument(SetSettings::DECL.name, SetSettings::SETTINGS, *reason);
            }
            // A choice that cannot be written is still kept for this run; the page need not
            // know, the terminal is told.
            if (auto failed = store.set(std::move(std::get<Settings>(changed)))) {
              std::fprintf(stderr, "twinpane: the settings were not saved: %s\n", failed->c_str());
            }
            return CommandReply::json("null");
          }),
      make_command<GetColorScheme>(GetColorScheme::DECL,
                                   [scheme, color_scheme = std::move(color_scheme)](
                                       const GetColorScheme&, const std::atomic<bool>&) {
                                     if (!*scheme) *scheme = color_scheme();
                                     return CommandReply::json(
                                         shown(std::string(color_scheme_name(**scheme))));
                                   }),
  };
}

}  // namespace twinpane::shell
