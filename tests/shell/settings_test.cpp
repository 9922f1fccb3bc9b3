// The reader's kept choices: their key file read and written, the window's start size, and the
// page's commands over them. No display needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/protocol_commands.h"
#include "shell/settings.h"
#include "shell/settings_commands.h"

namespace twinpane::shell {
namespace {

using Json = nlohmann::ordered_json;

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// must tell the two apart check for existence themselves.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of its own under the system's temporary one, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the name it picked over the six X characters, so it needs a buffer it may
    // change. path_ copies the result and outlives this local string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "twinpane-settings-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(SettingsFile, ReadsEachKeyOrItsDefault) {
  const Settings defaults;
  struct Case {
    const char* text;
    Settings expected;
  };
  // Expected values are listed as whitespace, hide_unchanged, wrap_lines, window. Values must
  // match exactly: "yes" and 3 are no booleans and read as false, and "EOL" in capitals falls back
  // to "exact".
  const std::vector<Case> cases = {
      {"", defaults},
      {"this is not a key file\n[[[\n", defaults},
      // A value that is not UTF-8 is damaged; the others stand.
      {"[view]\nwhitespace=\xff\xfe\nwrap_lines=true\n", {"exact", false, true, std::nullopt}},
      {"[view]\nwhitespace=all\nhide_unchanged=true\nwrap_lines=true\n"
       "[window]\nwidth=1200\nheight=700\n",
       {"all", true, true, WindowSize{1200, 700}}},
      // A damaged value is its own default; the others stand.
      {"[view]\nwhitespace=none\nhide_unchanged=yes\nwrap_lines=true\n",
       {"exact", false, true, std::nullopt}},
      {"[view]\nwhitespace=eol\nwrap_lines=3\n", {"eol", false, false, std::nullopt}},
      {"[view]\nwhitespace=EOL\n", defaults},
      // Keys in another group are not these keys.
      {"[other]\nwrap_lines=true\n", defaults},
      // A size needs both sides, each a whole number a screen could have.
      {"[window]\nwidth=1200\n", defaults},
      {"[window]\nwidth=wide\nheight=700\n", defaults},
      {"[window]\nwidth=-5\nheight=700\n", defaults},
      {"[window]\nwidth=0\nheight=700\n", defaults},
      {"[window]\nwidth=99999999\nheight=700\n", defaults},
      {"[window]\nwidth=1200.5\nheight=700\n", defaults},
  };
  for (const Case& c : cases) {
    const Settings read = parse_settings(c.text);
    // Fields are compared one at a time so that a failure names the field that differs, along with
    // the text it was read from.
    EXPECT_EQ(read.whitespace, c.expected.whitespace) << c.text;
    EXPECT_EQ(read.hide_unchanged, c.expected.hide_unchanged) << c.text;
    EXPECT_EQ(read.wrap_lines, c.expected.wrap_lines) << c.text;
    EXPECT_EQ(read.window, c.expected.window) << c.text;
  }
}

TEST(SettingsFile, WritesItsKeysOverTheFileKeepingEverythingElse) {
  const Settings mine{"eol", true, false, WindowSize{1000, 700}};
  // The existing file mixes keys that must change (whitespace, width) with strangers in the same
  // groups (font_size, x) and a whole foreign group. Width 5 has to become 1000, while x=20 beside
  // it stays.
  const std::string existing =
      "# kept by hand\n[view]\nwhitespace=all\nfont_size=14\n\n[window]\nwidth=5\nx=20\n\n"
      "[plugins]\nenabled=a;b;\n";
  const std::string written = format_settings(mine, existing);
  EXPECT_EQ(parse_settings(written), mine);
  for (const char* kept : {"# kept by hand", "font_size=14", "x=20", "[plugins]", "enabled=a;b;"}) {
    EXPECT_NE(written.find(kept), std::string::npos) << kept << " lost from:\n" << written;
  }
  // The old value has to be replaced in place. A second whitespace line added after it could still
  // read back correctly, which the round trip above would not notice.
  EXPECT_EQ(written.find("whitespace=all"), std::string::npos) << written;

  // A file that does not parse is written anew.
  const std::string fresh = format_settings(mine, "[[[ damaged");
  EXPECT_EQ(parse_settings(fresh), mine);
  EXPECT_EQ(fresh.find("damaged"), std::string::npos) << fresh;

  // Without a size, no [window] group is written, and one already there stays as it was.
  EXPECT_EQ(format_settings(Settings{}, "").find("[window]"), std::string::npos);
  // Settings{} carries no size, so the 900x650 read back here can only come from the text that was
  // passed in.
  EXPECT_EQ(parse_settings(format_settings(Settings{}, "[window]\nwidth=900\nheight=650\n")).window,
            (WindowSize{900, 650}));
}

TEST(SettingsFile, SavesIntoAFolderItMakesAndLoadsBack) {
  TempDir dir;
  // Neither "config" nor "twinpane" exists yet, so the save has to make two levels of folders.
  const auto path = dir.path() / "config" / "twinpane" / "settings.ini";
  EXPECT_EQ(load_settings(path.string()), Settings{}) << "a missing file is the defaults";

  const Settings mine{"all", false, true, WindowSize{1100, 750}};
  // save_settings answers nullopt on success and a reason on failure, hence the comparison with
  // nullopt both here and in the blocked case below.
  ASSERT_EQ(save_settings(path.string(), mine), std::nullopt);
  EXPECT_EQ(load_settings(path.string()), mine);

  // Another program's key written meanwhile survives the next save.
  std::ofstream(path, std::ios::app) << "[elsewhere]\nkey=value\n";
  // The temporary stream above closes at the end of its own statement, so its text is in the file
  // before this save starts.
  ASSERT_EQ(save_settings(path.string(), Settings{}), std::nullopt);
  EXPECT_NE(read_file(path).find("key=value"), std::string::npos) << read_file(path);
  // The first save wrote "all", so reading "exact" shows that the second save did replace the
  // value.
  EXPECT_EQ(load_settings(path.string()).whitespace, "exact");

  // A folder that cannot be made (a file is in the way) is a reason, not a crash.
  std::ofstream(dir.path() / "blocked") << "a file";
  EXPECT_NE(save_settings((dir.path() / "blocked" / "settings.ini").string(), mine), std::nullopt);
}

TEST(SettingsFile, PathIsInTheUsersConfigFolder) {
  // Only the end of the path is checked, because the folder before it depends on the user and the
  // environment.
  const std::string path = settings_path();
  EXPECT_TRUE(path.ends_with("/twinpane/settings.ini")) << path;
}

TEST(WindowStartSize, FitsTheWorkAreaAndNeverFallsBelowTheMinimum) {
  const WindowSize minimum{800, 600};
  struct Case {
    std::optional<WindowSize> saved;
    WindowSize work_area;
    WindowSize expected;
  };
  // Without a saved size, each side is two thirds of the work area, rounded down, then raised to
  // the minimum: 1280x800 gives 853x533, so 853x600. A saved size is cut to the work area side by
  // side, so 1900x700 on 1280x800 becomes 1280x700. A work area of 0x0 sets no limit, and
  // 1900x1200 passes unchanged.
  const std::vector<Case> cases = {
      {std::nullopt, {1280, 800}, {853, 600}},
      {std::nullopt, {2560, 1410}, {1706, 940}},
      {std::nullopt, {1024, 600}, {800, 600}},
      {std::nullopt, {0, 0}, {800, 600}},
      {WindowSize{1000, 700}, {1280, 800}, {1000, 700}},
      {WindowSize{1900, 1200}, {1280, 800}, {1280, 800}},
      {WindowSize{1900, 700}, {1280, 800}, {1280, 700}},
      {WindowSize{640, 480}, {1280, 800}, {800, 600}},
      {WindowSize{1900, 1200}, {0, 0}, {1900, 1200}},
  };
  for (const Case& c : cases) {
    const WindowSize size = start_window_size(c.saved, c.work_area, minimum);
    EXPECT_EQ(size, c.expected) << (c.saved ? c.saved->width : 0) << " on " << c.work_area.width
                                << "x" << c.work_area.height << " gave " << size.width << "x"
                                << size.height;
  }
}

TEST(ColorScheme, FromThePortalOrGtk) {
  EXPECT_EQ(scheme_from_portal(1), ColorScheme::Dark);
  EXPECT_EQ(scheme_from_portal(2), ColorScheme::Light);
  // No preference and unknown numbers give nullopt rather than Light, so the caller can tell a
  // missing answer from a real one.
  EXPECT_EQ(scheme_from_portal(0), std::nullopt);
  EXPECT_EQ(scheme_from_portal(7), std::nullopt);

  // The flag alone is enough for Dark. Without it the theme name decides, by a "-dark" or ":dark"
  // ending; "Darkness" has neither and stays Light.
  EXPECT_EQ(scheme_from_gtk(false, "Adwaita"), ColorScheme::Light);
  EXPECT_EQ(scheme_from_gtk(true, "Adwaita"), ColorScheme::Dark);
  EXPECT_EQ(scheme_from_gtk(false, "Adwaita-dark"), ColorScheme::Dark);
  EXPECT_EQ(scheme_from_gtk(false, "Adwaita:dark"), ColorScheme::Dark);
  EXPECT_EQ(scheme_from_gtk(false, "Darkness"), ColorScheme::Light);
  EXPECT_EQ(scheme_from_gtk(false, ""), ColorScheme::Light);
}

class SettingsCommands : public ::testing::Test {
 protected:
  CommandReply call(std::string_view name, Json args = Json::object()) {
    return run_command(commands_, name, std::move(args));
  }
  // Wraps the choices the way the page's call carries them: {"wrap_lines":true} is sent as
  // {"settings":{"wrap_lines":true}}.
  CommandReply set(Json settings) { return call("set_settings", Json{{"settings", settings}}); }

  // The order of these members matters: each is initialised from ones above it, and destruction
  // runs in reverse, so the folder is removed only after the commands and the store are gone.
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "twinpane" / "settings.ini";
  SettingsStore store_{path_.string()};
  int scheme_asked_ = 0;
  std::vector<Command> commands_ = settings_commands(store_, [this] {
    ++scheme_asked_;
    return ColorScheme::Dark;
  });
};

TEST_F(SettingsCommands, AnswerTheDefaultsThenKeepAndSaveEachChange) {
  EXPECT_EQ(
      call("get_settings"),
      CommandReply::json(R"({"whitespace":"exact","hide_unchanged":false,"wrap_lines":false})"));
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading writes nothing";

  EXPECT_EQ(set({{"wrap_lines", true}}), CommandReply::json("null"));
  // This call does not name wrap_lines, and the empty one after it names nothing. Both must leave
  // unnamed choices alone, so wrap_lines is still true at the end.
  EXPECT_EQ(set({{"whitespace", "eol"}, {"hide_unchanged", true}}), CommandReply::json("null"));
  EXPECT_EQ(set(Json::object()), CommandReply::json("null"));
  EXPECT_EQ(call("get_settings"),
            CommandReply::json(R"({"whitespace":"eol","hide_unchanged":true,"wrap_lines":true})"));
  EXPECT_EQ(load_settings(path_.string()), (Settings{"eol", true, true, std::nullopt}));
}

TEST_F(SettingsCommands, RefuseAWrongCallWholeAndChangeNothing) {
  // Starting from "all" rather than the default makes an accidental reset to the defaults visible
  // in the checks at the end.
  ASSERT_EQ(set({{"whitespace", "all"}}), CommandReply::json("null"));
  const std::string saved = read_file(path_);
  const std::string prefix = "invalid args `settings` for command `set_settings`: ";
  struct Case {
    Json settings;
    const char* reason;
  };
  // Several rows pair a valid choice with a wrong one, such as wrap_lines true beside font_size.
  // Every member must be checked before one is applied, or wrap_lines would read true afterwards.
  const std::vector<Case> cases = {
      {Json::array({"wrap_lines"}), "expected an object, got array"},
      {Json("wrap_lines"), "expected an object, got string"},
      {Json{{"wrap_lines", true}, {"font_size", 14}}, "unknown setting \"font_size\""},
      {Json{{"wrap_lines", true}, {"whitespace", "none"}},
       "whitespace must be one of \"exact\", \"eol\", \"all\", got \"none\""},
      {Json{{"whitespace", 1}}, "whitespace must be one of \"exact\", \"eol\", \"all\", got 1"},
      {Json{{"hide_unchanged", "true"}}, "hide_unchanged must be a boolean, got \"true\""},
      {Json{{"wrap_lines", 1}, {"hide_unchanged", true}}, "wrap_lines must be a boolean, got 1"},
      {Json{{"wrap_lines", nullptr}}, "wrap_lines must be a boolean, got null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.settings), CommandReply::error(prefix + c.reason)) << c.settings.dump();
  }
  EXPECT_EQ(call("set_settings"),
            CommandReply::error(prefix + "command set_settings missing required key settings"));
  EXPECT_EQ(
      call("get_settings"),
      CommandReply::json(R"({"whitespace":"all","hide_unchanged":false,"wrap_lines":false})"));
  EXPECT_EQ(read_file(path_), saved);
}

TEST_F(SettingsCommands, KeepTheWindowSizeTheFileHeld) {
  std::filesystem::create_directories(path_.parent_path());
  std::ofstream(path_) << "[window]\nwidth=1111\nheight=777\n";
  // The fixture's store_ was made before this file existed, so the test builds a new store over
  // the same path.
  SettingsStore store(path_.string());
  std::vector<Command> commands = settings_commands(store, [] { return ColorScheme::Light; });
  ASSERT_EQ(run_command(commands, "set_settings", Json{{"settings", {{"wrap_lines", true}}}}),
            CommandReply::json("null"));
  EXPECT_EQ(load_settings(path_.string()), (Settings{"exact", false, true, WindowSize{1111, 777}}));
}

TEST_F(SettingsCommands, AskTheDesktopsColorSchemeOnce) {
  EXPECT_EQ(call("get_color_scheme"), CommandReply::json(R"("dark")"));
  EXPECT_EQ(call("get_color_scheme"), CommandReply::json(R"("dark")"));
  EXPECT_EQ(scheme_asked_, 1);
  // A second set of commands over the same store answers "light", so the remembered scheme belongs
  // to the set of commands and not to the store.
  std::vector<Command> light = settings_commands(store_, [] { return ColorScheme::Light; });
  EXPECT_EQ(run_command(light, "get_color_scheme"), CommandReply::json(R"("light")"));
}

}  // namespace
}  // namespace twinpane::shell
