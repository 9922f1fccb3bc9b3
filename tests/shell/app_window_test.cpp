// The real program in a real window under the Xvfb this test was started in: it paints the
// diff, opens at a size fitted to the screen and keeps the size the user leaves it at, has a
// title naming both files, lands on the first differences even of a million-line pair, takes a
// dropped file, tells of a file changed on disk, follows the desktop's colour scheme, and
// closing it ends the process with status 0, also while it compares two folders, which git's
// difftool hands it for a whole change. Each test gives the program a config folder of its own,
// so the user's kept choices never change what it checks.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "large_pair.h"
#include "own_config.h"
#include "run_process.h"
#include "shell/settings.h"
#include "x11_screen.h"

namespace twinpane::testing {
namespace {

const std::string APP = TWINPANE_EXECUTABLE;
const std::string FIXTURES = TWINPANE_SHELL_FIXTURES;
const std::string ARTIFACTS = TWINPANE_ARTIFACTS;

// The page's colours: the theme's page background and the diff marks.
constexpr uint32_t THEME_BACKGROUND = 0xECE3CA;
constexpr uint32_t GUTTER = 0xE4D8B4;
constexpr uint32_t DELETED_EMPHASIS = 0xBE8989;
constexpr uint32_t ADDED_EMPHASIS = 0x89BE91;
constexpr uint32_t DELETED_LINE = 0xD2B9D2;
constexpr uint32_t ADDED_LINE = 0xB0DBD2;
constexpr uint8_t LINE_ALPHA = 0x80;
// The theme's error text, as a pane header shows a file's error; the controls' (buttons') fill,
// the gutter's colour too.
constexpr uint32_t ERROR_TEXT = 0xF35248;
constexpr uint32_t CONTROL_FILL = GUTTER;
// At most what the text caret can hide of a colour: two pixels wide, one line high.
constexpr size_t CARET_PIXELS = 40;

class AppWindow : public ::testing::Test {
 protected:
  // `environment` is given to `env` before the program: variables to set ("NAME=value") or, after
  // "-u", to remove.
  void start(const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {}) {
    ASSERT_TRUE(screen_.connected()) << "no X display";
    ASSERT_TRUE(config_.made());
    std::filesystem::create_directories(ARTIFACTS);
    std::vector<std::string> argv;
    if (!environment.empty()) {
      argv.emplace_back("env");
      argv.insert(argv.end(), environment.begin(), environment.end());
    }
    argv.push_back(APP);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    err_path_ = ARTIFACTS + "/" + name + ".stderr";
    pid_ = start_process(argv, ARTIFACTS + "/" + name + ".stdout", err_path_);
    ASSERT_GT(pid_, 0);
  }

  // Polls the screen until `painted` holds for the program's window, which it then answers.
  // Gives up when the program ends or after `limit`, which only a broken start takes.
  std::optional<WindowShot> wait_until(const std::function<bool(const WindowShot&)>& painted,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ADD_FAILURE() << "the program ended before painting";
        pid_ = -1;
        return std::nullopt;
      }
      if ((window_ = screen_.find_window("twinpane"))) {
        auto shot = screen_.shoot(*window_);
        if (shot && painted(*shot)) return shot;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the window was not painted as expected within " << limit.count() << " s";
    return std::nullopt;
  }

  void keep_screenshot() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto run = run_process({"import", "-window", "root", ARTIFACTS + "/" + name + ".png"});
    EXPECT_EQ(run.status, 0) << run.err;
  }

  // Waits until the emphasis colour's pixel count first satisfies `reached`, then until it has
  // not changed for `quiet`, and answers it; gives up after a minute. The caret blinking over
  // the emphasis is no change.
  size_t wait_for_emphasis(const std::function<bool(size_t)>& reached,
                           std::chrono::milliseconds quiet) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t now = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
    while (!reached(now) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
    }
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < quiet &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const size_t next = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
      if (next > now + CARET_PIXELS || now > next + CARET_PIXELS) {
        since = std::chrono::steady_clock::now();
        now = next;
      }
    }
    return now;
  }

  int close_and_wait() {
    screen_.close(*window_);
    int status = wait_process(pid_);
    pid_ = -1;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_process(pid_);
    }
  }

  // The size the window opens at on this screen without a kept size: two thirds of it (there is
  // no window manager, so the work area is the whole screen), and at least 800x600.
  std::pair<int, int> fitted_size() {
    const auto [width, height] = screen_.screen_size();
    return {std::max(width * 2 / 3, 800), std::max(height * 2 / 3, 600)};
  }

  bench::OwnConfig config_;
  X11Screen screen_;
  std::optional<unsigned long> window_;
  int pid_ = -1;
  std::string err_path_;
};

TEST_F(AppWindow, PaintsTheDiffAtItsSizeAndClosingEndsWithStatusZero) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  auto shot = wait_until([](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
  });
  ASSERT_TRUE(shot);
  keep_screenshot();

  EXPECT_EQ(std::pair(shot->width, shot->height), fitted_size());
  auto icons = screen_.icon_sizes(*window_);
  std::sort(icons.begin(), icons.end());
  EXPECT_EQ(icons, (std::vector<std::pair<int, int>>{{32, 32}, {128, 128}, {256, 256}}));
  // The line tints are half transparent; on screen they show over the editor's background,
  // the colour most of the window has.
  uint32_t background = shot->dominant();
  EXPECT_GT(shot->count_near(blend(DELETED_LINE, LINE_ALPHA, background), 2), 500u)
      << std::hex << background;
  EXPECT_GT(shot->count_near(blend(ADDED_LINE, LINE_ALPHA, background), 2), 500u)
      << std::hex << background;

  EXPECT_EQ(close_and_wait(), 0);
}

// Every edit is diffed again and repainted, also once the page has sat idle for a few seconds:
// by then the engine has collected the objects nothing referred to, which once included the
// bridge's handler wrapper, so that every later edit went out without the run's token and its
// diff was refused.
TEST_F(AppWindow, RediffsEveryEditAlsoAfterSittingIdle) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
  }));
  std::this_thread::sleep_for(std::chrono::seconds(5));

  // "import sys", the first line of both files, at the top of the right editor (below the
  // toolbar and the pane headers).
  ASSERT_TRUE(screen_.click(*window_, 600, 101));
  // The click must have placed the caret before End moves it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screen_.press_key("End"));
  for (int key = 0; key < 3; ++key) {
    size_t before = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
    ASSERT_TRUE(screen_.press_key("semicolon"));
    // Each ";" widens the emphasis at the end of that line once its diff is painted.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t now = before;
    while (now <= before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
    }
    EXPECT_GT(now, before) << "key " << key << " was not diffed and repainted";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  keep_screenshot();
  EXPECT_EQ(close_and_wait(), 0);
}

// Ten keys typed quickly into a 100,000-line pair: each diff is still running or waiting when
// the next key comes, so most are skipped or cancelled, and the highlighting must still end on
// the final text's. The reference is that text's own highlighting, reached afterwards at an
// easy pace: one more ";" and its BackSpace bring the same text back, diffed with nothing
// else pending, and so the same pixels (within the caret, which blinks over the emphasis).
TEST_F(AppWindow, TenQuickKeysIntoALargePairEndWithTheFinalTextsHighlighting) {
  const auto dir = std::filesystem::path(ARTIFACTS) / "large-pair";
  std::filesystem::create_directories(dir);
  twinpane::bench::write_large_pair(dir / "source.py", dir / "other.py", 100000, 100, true);
  start({(dir / "source.py").string(), (dir / "other.py").string()});
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
  }));
  // Let the start settle (language module, background parsing) before the first key.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // An equal line of the right editor, above the first difference in the middle.
  ASSERT_TRUE(screen_.click(*window_, 560, 200));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screen_.press_key("End"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const size_t before = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
  for (int key = 0; key < 10; ++key) {
    ASSERT_TRUE(screen_.press_key("semicolon"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const size_t settled =
      wait_for_emphasis([&](size_t now) { return now > before; }, std::chrono::seconds(5));
  keep_screenshot();
  ASSERT_GT(settled, before) << "the quick keys were never diffed and repainted";

  ASSERT_TRUE(screen_.press_key("semicolon"));
  const size_t widened = wait_for_emphasis([&](size_t now) { return now > settled + CARET_PIXELS; },
                                           std::chrono::seconds(2));
  ASSERT_TRUE(screen_.press_key("BackSpace"));
  const size_t reference = wait_for_emphasis(
      [&](size_t now) { return now + CARET_PIXELS < widened; }, std::chrono::seconds(2));
  ASSERT_GT(widened, reference);
  const size_t one_key = widened - reference;
  EXPECT_LE(settled > reference ? settled - reference : reference - settled, one_key / 3)
      << "after the quick keys " << settled << ", the same text at an easy pace " << reference
      << ", one key " << one_key;
  EXPECT_EQ(close_and_wait(), 0);
}

// Twenty quick keys into a 100,000-line pair with 10% of its lines changed: the answers come as
// what changed since the one before, many of them after a newer key, and must still end on the
// final text's highlighting, as a fresh start on the typed texts shows it. The keys go at the
// start of the first line, which becomes the first difference, so that both windows show the top
// of the texts, and neither editor scrolls sideways.
TEST_F(AppWindow, TwentyQuickKeysEndOnTheHighlightingAFreshStartShows) {
  const auto dir = std::filesystem::path(ARTIFACTS) / "typed-pair";
  std::filesystem::create_directories(dir);
  twinpane::bench::write_large_pair(dir / "source.py", dir / "other.py", 100000, 10, true);
  const auto painted = [](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
  };
  // The colours an answer decides, as counted in a shot of the window.
  const auto marks = [](const WindowShot& shot) {
    return std::vector<size_t>{
        shot.count_near(ADDED_EMPHASIS, 0), shot.count_near(DELETED_EMPHASIS, 0),
        shot.count_near(blend(ADDED_LINE, LINE_ALPHA, THEME_BACKGROUND), 2),
        shot.count_near(blend(DELETED_LINE, LINE_ALPHA, THEME_BACKGROUND), 2)};
  };
  constexpr int KEYS = 20;
  start({(dir / "source.py").string(), (dir / "other.py").string()});
  ASSERT_TRUE(wait_until(painted));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(screen_.click(*window_, 560, 200));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screen_.press_key("Home", {"Control_L"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = screen_.count_colour(*window_, ADDED_EMPHASIS).value_or(0);
  for (int key = 0; key < KEYS; ++key) {
    ASSERT_TRUE(screen_.press_key("semicolon"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  wait_for_emphasis([&](size_t now) { return now > before; }, std::chrono::seconds(5));
  // The caret blinks over the text: at most CARET_PIXELS of a colour apart.
  const std::optional<WindowShot> typed = screen_.shoot(*window_);
  ASSERT_TRUE(typed);
  keep_screenshot();
  EXPECT_EQ(close_and_wait(), 0);

  // The typed texts, started afresh.
  std::ifstream original(dir / "other.py");
  std::stringstream text;
  text << original.rdbuf();
  std::string other = text.str();
  other.insert(0, std::string(KEYS, ';'));
  std::ofstream(dir / "typed.py") << other;
  start({(dir / "source.py").string(), (dir / "typed.py").string()});
  ASSERT_TRUE(wait_until(painted));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::optional<WindowShot> fresh = screen_.shoot(*window_);
  ASSERT_TRUE(fresh);
  const std::vector<size_t> typed_marks = marks(*typed);
  const std::vector<size_t> fresh_marks = marks(*fresh);
  for (size_t i = 0; i < typed_marks.size(); ++i) {
    const size_t apart = typed_marks[i] > fresh_marks[i] ? typed_marks[i] - fresh_marks[i]
                                                         : fresh_marks[i] - typed_marks[i];
    EXPECT_LE(apart, CARET_PIXELS)
        << "colour " << i << ": typed " << typed_marks[i] << ", fresh start " << fresh_marks[i];
  }
  EXPECT_GT(typed_marks[0], before) << "the typed keys were never highlighted";
  EXPECT_EQ(close_and_wait(), 0);
}

// The empty startup record is still a record: the page opens both editors, empty, on the
// theme's background, and there is nothing to mark.
TEST_F(AppWindow, WithoutFilesShowsTwoEmptyEditorsWithoutMarks) {
  start({});
  auto shot = wait_until([](const WindowShot& shot) {
    return shot.dominant() == THEME_BACKGROUND && shot.count_near(GUTTER, 2) > 0;
  });
  ASSERT_TRUE(shot);
  keep_screenshot();
  EXPECT_EQ(std::pair(shot->width, shot->height), fitted_size());
  for (uint32_t mark :
       {DELETED_EMPHASIS, ADDED_EMPHASIS, blend(DELETED_LINE, LINE_ALPHA, THEME_BACKGROUND),
        blend(ADDED_LINE, LINE_ALPHA, THEME_BACKGROUND)}) {
    EXPECT_EQ(shot->count_near(mark, 2), 0u) << std::hex << mark;
  }
  EXPECT_EQ(close_and_wait(), 0);
}

// Two folders open the folder view, whose page starts comparing them at once; closing the window
// while the comparison runs (20,000 files, a few seconds' work) stops its threads and ends the
// process with status 0 (the sanitizers' build ends it otherwise on a use after free).
TEST_F(AppWindow, ClosingTheFolderViewMidComparisonEndsWithStatusZero) {
  const std::string folders = ARTIFACTS + "/closing-folders";
  std::filesystem::remove_all(folders);
  for (int i = 0; i < 20000; ++i) {
    const std::string folder = "/" + std::to_string(i % 200) + "/";
    std::filesystem::create_directories(folders + "/old" + folder);
    std::filesystem::create_directories(folders + "/new" + folder);
    std::ofstream(folders + "/old" + folder + std::to_string(i) + ".txt") << "a\n" << i << "\nz\n";
    std::ofstream(folders + "/new" + folder + std::to_string(i) + ".txt") << "b\n" << i << "\nz\n";
  }
  start({folders + "/old", folders + "/new"});
  ASSERT_TRUE(wait_until([](const WindowShot& shot) { return shot.dominant() != 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(close_and_wait(), 0);
  std::filesystem::remove_all(folders);
}

bool both_marks(const WindowShot& shot) {
  return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
}

// `git difftool --dir-diff` hands the program two temporary folders holding the files a change
// touched: the folder view opens on them, F7 opens the first file with changes (greet.py, listed
// before notes.txt, which only the change's side has) and paints its diff, and closing the window
// ends git's run with status 0 (git then removes its folders).
TEST_F(AppWindow, GitDifftoolDirDiffOpensTheChangeInTheFolderView) {
  const std::string repo = ARTIFACTS + "/difftool-repo";
  std::filesystem::remove_all(repo);
  std::filesystem::create_directories(repo + "/sub");
  const auto git = [&repo](std::vector<std::string> args) {
    std::vector<std::string> argv{"git",
                                  "-C",
                                  repo,
                                  "-c",
                                  "user.name=Test",
                                  "-c",
                                  "user.email=test@example.com",
                                  "-c",
                                  "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = run_process(argv);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  git({"init", "-q"});
  std::ofstream(repo + "/greet.py") << "def greet(name):\n    print('Hello', name)\n";
  std::ofstream(repo + "/sub/same.txt") << "unchanged\n";
  git({"add", "-A"});
  git({"commit", "-q", "-m", "first"});
  std::ofstream(repo + "/greet.py") << "def greet(name):\n    print('Goodbye', name)\n";
  std::ofstream(repo + "/notes.txt") << "added\n";
  git({"add", "-A"});
  git({"commit", "-q", "-m", "second"});

  ASSERT_TRUE(screen_.connected()) << "no X display";
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  pid_ = start_process({"git", "-C", repo, "difftool", "--dir-diff", "--no-prompt",
                        "--extcmd=" + APP, "HEAD~1", "HEAD"},
                       ARTIFACTS + "/" + name + ".stdout", ARTIFACTS + "/" + name + ".stderr");
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(
      wait_until([](const WindowShot& shot) { return shot.count_near(CONTROL_FILL, 0) > 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Focus on the page, then the first file with changes.
  ASSERT_TRUE(screen_.click(*window_, 600, 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screen_.press_key("F7"));
  EXPECT_TRUE(wait_until(both_marks, std::chrono::seconds(20)));
  keep_screenshot();
  EXPECT_EQ(close_and_wait(), 0);
  std::filesystem::remove_all(repo);
}

// The start-up trace's lines in the program's standard error, once it has written `last` or
// after half a minute: each line's time and milestone in the order written.
std::vector<std::pair<double, std::string>> trace_lines(const std::string& path,
                                                        const std::string& last) {
  std::vector<std::pair<double, std::string>> lines;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    lines.clear();
    std::ifstream err(path);
    for (std::string line; std::getline(err, line);) {
      if (!line.starts_with("trace: ")) continue;
      std::istringstream fields(line.substr(7));
      double ms = -1;
      std::string milestone;
      fields >> ms >> std::ws;
      std::getline(fields, milestone);
      lines.emplace_back(ms, milestone);
    }
    const bool done = std::any_of(lines.begin(), lines.end(),
                                  [&](const auto& line) { return line.second == last; });
    if (done || std::chrono::steady_clock::now() > give_up) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The start's milestones in the order they must happen: the window's, then the page's, which
// shows the window once it has the record.
const std::vector<std::string> START_MILESTONES{"main entered",
                                                "window created",
                                                "web view created",
                                                "web process ready",
                                                "first script run",
                                                "startup record asked for",
                                                "startup record answered",
                                                "window shown",
                                                "editors built",
                                                "first paint"};
// Written by the thread that reads the files while the window starts: after main is entered and
// before the page has the record, anywhere among the others.
const std::string RECORD_READY = "startup record ready";

// With TWINPANE_TRACE=1 every milestone is written once, in the order of the start, at times that
// never go back, for a pair and for the window without files (which has no diff to paint, and
// paints once its editors are built).
TEST_F(AppWindow, TraceWritesEachStartMilestoneOnceInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"pair", {FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"}},
      {"no files", {}},
  };
  for (const auto& [name, files] : cases) {
    SCOPED_TRACE(name);
    start(files, {"TWINPANE_TRACE=1"});
    ASSERT_TRUE(wait_until([](const WindowShot&) { return true; }));
    std::vector<std::pair<double, std::string>> chain = trace_lines(err_path_, "first paint");
    const auto ready = std::find_if(chain.begin(), chain.end(),
                                    [](const auto& line) { return line.second == RECORD_READY; });
    ASSERT_NE(ready, chain.end());
    const double ready_at = ready->first;
    chain.erase(ready);
    std::vector<std::string> milestones;
    for (const auto& line : chain) milestones.push_back(line.second);
    ASSERT_EQ(milestones, START_MILESTONES);
    for (size_t i = 1; i < chain.size(); ++i) {
      EXPECT_GE(chain[i].first, chain[i - 1].first)
          << chain[i].second << " is timed before the line above it";
    }
    EXPECT_GE(ready_at, chain.front().first);
    EXPECT_LE(ready_at, chain[6].first) << "the record was answered before it was ready";
    EXPECT_EQ(close_and_wait(), 0);
  }
}

// Without the variable the start writes no trace line, the page's included.
TEST_F(AppWindow, WithoutTheSwitchNoTraceLineIsWritten) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"}, {"-u", "TWINPANE_TRACE"});
  ASSERT_TRUE(wait_until(both_marks));
  // The page's lines would come last, a moment after the marks are painted.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(close_and_wait(), 0);
  std::ifstream err(err_path_);
  for (std::string line; std::getline(err, line);) {
    EXPECT_FALSE(line.starts_with("trace:")) << line;
  }
}

// The user's choices and the size they left the window at are kept in the config folder: a
// resized window reopens at that size, and the window's own writing of its size keeps the
// reader's choices and every key it does not know.
TEST_F(AppWindow, ReopensAtTheSizeItWasLeftAtKeepingTheReadersChoices) {
  const std::filesystem::path file = config_.settings_file();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "[view]\nwrap_lines=true\nwhitespace=eol\n\n[later]\nkey=kept\n";

  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  auto opened = wait_until(both_marks);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::pair(opened->width, opened->height), fitted_size());
  screen_.resize(*window_, 1000, 700);
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.width == 1000 && shot.height == 700 && both_marks(shot);
  }));
  EXPECT_EQ(close_and_wait(), 0);

  const shell::Settings kept = shell::load_settings(file.string());
  EXPECT_EQ(kept.window, (shell::WindowSize{1000, 700}));
  EXPECT_TRUE(kept.wrap_lines);
  EXPECT_EQ(kept.whitespace, "eol");
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("key=kept"), std::string::npos) << text;

  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  auto reopened = wait_until(both_marks);
  ASSERT_TRUE(reopened);
  keep_screenshot();
  EXPECT_EQ(std::pair(reopened->width, reopened->height), std::pair(1000, 700));
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(shell::load_settings(file.string()), kept) << "closed unresized, nothing changes";
}

// A choice made in the window is kept from the moment it is made, and the window's later
// writing of its size, in that run and the next, keeps it.
TEST_F(AppWindow, KeepsAChoiceMadeInTheWindowAlongWithItsSize) {
  const std::filesystem::path file = config_.settings_file();
  ASSERT_FALSE(std::filesystem::exists(file));

  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  ASSERT_TRUE(wait_until(both_marks));
  EXPECT_FALSE(shell::load_settings(file.string()).wrap_lines);
  // The keyboard to the page, on its background below the editors, where a click moves no
  // caret and presses nothing; Alt+Z is the window's key for wrapping long lines.
  ASSERT_TRUE(screen_.click(*window_, 300, 500));
  ASSERT_TRUE(screen_.press_key("z", {"Alt_L"}));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!shell::load_settings(file.string()).wrap_lines &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(shell::load_settings(file.string()).wrap_lines) << "Alt+Z was not kept";

  screen_.resize(*window_, 1000, 700);
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.width == 1000 && shot.height == 700 && both_marks(shot);
  }));
  EXPECT_EQ(close_and_wait(), 0);
  shell::Settings kept = shell::load_settings(file.string());
  EXPECT_EQ(kept.window, (shell::WindowSize{1000, 700}));
  EXPECT_TRUE(kept.wrap_lines);

  // The next run opens at the kept size and, resized again, writes the file once more.
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  auto reopened = wait_until(both_marks);
  ASSERT_TRUE(reopened);
  keep_screenshot();
  EXPECT_EQ(std::pair(reopened->width, reopened->height), std::pair(1000, 700));
  screen_.resize(*window_, 900, 650);
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.width == 900 && shot.height == 650 && both_marks(shot);
  }));
  EXPECT_EQ(close_and_wait(), 0);
  kept = shell::load_settings(file.string());
  EXPECT_EQ(kept.window, (shell::WindowSize{900, 650}));
  EXPECT_TRUE(kept.wrap_lines);
}

// A damaged key file is the defaults, said nowhere; the window opens fitted to the screen and,
// never resized, leaves the file as it found it.
TEST_F(AppWindow, ADamagedSettingsFileOpensTheDefaultWindowSilently) {
  const std::filesystem::path file = config_.settings_file();
  std::filesystem::create_directories(file.parent_path());
  const std::string damaged = "[view\nwrap_lines=maybe\n\xff\n";
  std::ofstream(file) << damaged;

  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  auto shot = wait_until(both_marks);
  ASSERT_TRUE(shot);
  EXPECT_EQ(std::pair(shot->width, shot->height), fitted_size());
  EXPECT_EQ(close_and_wait(), 0);
  std::ifstream err(err_path_);
  const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  for (const char* ours : {"settings.ini", "not saved"}) {
    EXPECT_EQ(said.find(ours), std::string::npos) << said;
  }
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, damaged);
}

TEST_F(AppWindow, IsTitledAfterBothFilesBaseNames) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  ASSERT_TRUE(wait_until(both_marks));
  EXPECT_EQ(screen_.title(*window_), "window-source.py \u2194 window-other.py \u2014 twinpane");
  EXPECT_EQ(close_and_wait(), 0);
}

// The pane headers' row, below the toolbar (40 px) and the page's padding (16 px): the source's
// in the left half, the other's in the right.
constexpr int HEADER_TOP = 56;
constexpr int HEADER_HEIGHT = 32;

// Whether both pane headers are drawn on the theme's background: in each half of the header band,
// the file's name and language as dark text, and the file's buttons in the controls' fill.
bool shows_both_headers(X11Screen& screen, unsigned long window, int width) {
  for (int left : {0, width / 2}) {
    auto band = screen.shoot(window, left, HEADER_TOP, width / 2, HEADER_HEIGHT);
    if (!band || band->dominant() != THEME_BACKGROUND) return false;
    size_t text = 0;
    for (const auto& [colour, pixels] : band->colours) {
      if (((colour >> 16) & 0xFF) < 0x60 && ((colour >> 8) & 0xFF) < 0x60 && (colour & 0xFF) < 0x60)
        text += pixels;
    }
    if (text < 100 || band->count_near(CONTROL_FILL, 0) < 500) return false;
  }
  return true;
}

// The window is shown once the page has both pane headers over its editors: from its first frame
// on, every frame is the themed page with both headers, named, up to the finished view with the
// diff's colours; never a blank or unthemed page first or in between.
TEST_F(AppWindow, FromItsFirstFrameOnShowsBothPaneHeadersOnTheThemedPage) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t frames = 0;
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < give_up) {
    ASSERT_NE(waitpid(pid_, nullptr, WNOHANG), pid_) << "the program ended before painting";
    window_ = screen_.find_window("twinpane");
    if (!window_) continue;
    auto shot = screen_.shoot(*window_);
    // A window just mapped is black until GTK first draws it; with a compositor the desktop
    // would not show it yet.
    if (!shot || (shot->colours.size() == 1 && shot->colours.begin()->first == 0)) continue;
    ++frames;
    const bool headers = shows_both_headers(screen_, *window_, shot->width);
    if (!headers) keep_screenshot();
    ASSERT_TRUE(headers) << "frame " << frames << " lacks a header; its main colour is " << std::hex
                         << shot->dominant();
    finished = both_marks(*shot);
  }
  ASSERT_TRUE(finished) << "no finished view within a minute";
  EXPECT_EQ(close_and_wait(), 0);
}

// A file that cannot be read ends the start with its one line and status 1, and no window is
// ever mapped on the screen, though the window and its web view start while the files are read:
// here the other file's one byte that is not UTF-8 comes at the end of 100 MB, found well after the
// web view started.
TEST_F(AppWindow, AFileThatCannotBeReadEndsWithItsLineAndNeverMapsAWindow) {
  const std::string late_latin1 = ::testing::TempDir() + "/twinpane-late-latin1.txt";
  {
    std::ofstream file(late_latin1, std::ios::binary);
    const std::string line(99, 'x');
    for (int i = 0; i < 1'000'000; ++i) file << line << '\n';
    file << "caf\xe9\n";
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{FIXTURES + "/missing.py", FIXTURES + "/window-other.py"},
       "Error opening 'source' file: No such file or directory (os error 2)\n"},
      {{FIXTURES + "/window-source.py", late_latin1},
       "Error opening 'other' file: stream did not contain valid UTF-8\n"},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(line);
    start(args);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = -1;
    while (std::chrono::steady_clock::now() < give_up) {
      ASSERT_EQ(screen_.windows_on_screen(), 0u);
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status, 1);
    std::ifstream err(err_path_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), line);
  }
  std::filesystem::remove(late_latin1);
}

TEST_F(AppWindow, WithoutFilesIsTitledTwinpane) {
  start({});
  ASSERT_TRUE(wait_until([](const WindowShot&) { return true; }));
  EXPECT_EQ(screen_.title(*window_), "twinpane");
  EXPECT_EQ(close_and_wait(), 0);
}

// A million lines, one of which near the end became twelve on the right, where the editors only
// estimate the heights of the lines above: the start must still land on the change, both sides
// of it.
TEST_F(AppWindow, MillionLinePairShowsBothFirstDifferences) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("twinpane-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream source(dir / "million-source.txt");
    std::ofstream other(dir / "million-other.txt");
    for (int i = 1; i <= 1'000'000; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the long file\n";
      source << line;
      if (i != 900'000) {
        other << line;
        continue;
      }
      for (int k = 0; k < 12; ++k)
        other << "line " << i << " of the changed file, part " << k << "\n";
    }
  }
  start({(dir / "million-source.txt").string(), (dir / "million-other.txt").string()});
  // Whole lines changed, and a diff this large may be simplified: the line tints show the
  // change, over the editors' background (the colour most of the window has).
  const auto both_tints = [](const WindowShot& shot) {
    const uint32_t background = shot.dominant();
    return shot.count_near(blend(DELETED_LINE, LINE_ALPHA, background), 2) > 1000 &&
           shot.count_near(blend(ADDED_LINE, LINE_ALPHA, background), 2) > 1000;
  };
  bool painted = wait_until(both_tints, std::chrono::seconds(150)).has_value();
  // The rest of both texts comes in after the first screen; the view must stay where it is.
  if (painted) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::optional<WindowShot> later = screen_.shoot(*window_);
    painted = later && both_tints(*later);
  }
  keep_screenshot();
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(painted) << "both first differences were not on screen after start";
  if (painted) {
    EXPECT_EQ(close_and_wait(), 0);
  }
}

// A folder of its own for one test's files, removed after it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "twinpane-window-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The right pane's half of the pane headers' row.
std::optional<WindowShot> right_header(X11Screen& screen, unsigned long window) {
  auto whole = screen.shoot(window);
  if (!whole) return std::nullopt;
  return screen.shoot(window, whole->width / 2, HEADER_TOP, whole->width / 2, HEADER_HEIGHT);
}

// A file dropped on the right editor that cannot be read leaves the pane as it was, its header
// showing the error; one that can replaces the pane's file: a copy of the left file leaves
// nothing to mark, and the title names it.
TEST_F(AppWindow, ADroppedFileReplacesThePaneAndAnUnreadableOneShowsItsError) {
  TempDir dir;
  std::ofstream(dir / "latin1.txt", std::ios::binary) << "caf\xe9\n";
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::copy_file(FIXTURES + "/window-source.py", dir / "same.py");
  const std::string left = FIXTURES + "/window-source.py";
  const std::string right = FIXTURES + "/window-other.py";
  const std::string title = "window-source.py \u2194 window-other.py \u2014 twinpane";

  for (const char* unreadable : {"missing.txt", "folder", "latin1.txt"}) {
    SCOPED_TRACE(unreadable);
    start({left, right});
    auto shot = wait_until(both_marks);
    ASSERT_TRUE(shot);
    auto header = right_header(screen_, *window_);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->count_near(ERROR_TEXT, 24), 0u);
    ASSERT_TRUE(screen_.drop_file(*window_, shot->width * 3 / 4, 300,
                                  "file://" + (dir / unreadable).string()));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((header = right_header(screen_, *window_)) && header->count_near(ERROR_TEXT, 24) < 5 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(header);
    EXPECT_GE(header->count_near(ERROR_TEXT, 24), 5u) << "no error in the right pane's header";
    EXPECT_TRUE(wait_until(both_marks)) << "the right editor lost its text";
    EXPECT_EQ(screen_.title(*window_), title);
    EXPECT_EQ(close_and_wait(), 0);
  }

  start({left, right});
  auto shot = wait_until(both_marks);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(screen_.drop_file(*window_, shot->width * 3 / 4, 300,
                                "file://" + (dir / "same.py").string()));
  ASSERT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) == 0 && shot.count_near(ADDED_EMPHASIS, 0) == 0;
  }));
  keep_screenshot();
  EXPECT_EQ(screen_.title(*window_), "window-source.py \u2194 same.py \u2014 twinpane");
  EXPECT_EQ(close_and_wait(), 0);
}

// A window started without files is filled by dropping one on each editor.
TEST_F(AppWindow, WithoutFilesIsFilledByDroppingAFileOnEachEditor) {
  start({});
  auto shot = wait_until([](const WindowShot& shot) { return shot.count_near(GUTTER, 2) > 0; });
  ASSERT_TRUE(shot);
  ASSERT_TRUE(screen_.drop_file(*window_, shot->width / 4, 300,
                                "file://" + FIXTURES + "/window-source.py"));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (screen_.title(*window_) != "window-source.py \u2194 (empty) \u2014 twinpane" &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(screen_.title(*window_), "window-source.py \u2194 (empty) \u2014 twinpane");
  ASSERT_TRUE(screen_.drop_file(*window_, shot->width * 3 / 4, 300,
                                "file://" + FIXTURES + "/window-other.py"));
  ASSERT_TRUE(wait_until(both_marks));
  keep_screenshot();
  EXPECT_EQ(screen_.title(*window_), "window-source.py \u2194 window-other.py \u2014 twinpane");
  EXPECT_EQ(close_and_wait(), 0);
}

// A compared file written while the window is open: its header says so and offers to read it
// again (one more control), and nothing reloads by itself.
TEST_F(AppWindow, AFileChangedOnDiskIsSaidInItsHeader) {
  TempDir dir;
  std::filesystem::copy_file(FIXTURES + "/window-source.py", dir / "left.py");
  std::filesystem::copy_file(FIXTURES + "/window-other.py", dir / "right.py");
  start({(dir / "left.py").string(), (dir / "right.py").string()});
  ASSERT_TRUE(wait_until(both_marks));
  // Let the page settle (language, fonts) before the header is measured.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto before = right_header(screen_, *window_);
  ASSERT_TRUE(before);
  const size_t controls = before->count_near(CONTROL_FILL, 0);

  std::ofstream(dir / "right.py", std::ios::app) << "print('written elsewhere')\n";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<WindowShot> after;
  while ((after = right_header(screen_, *window_)) &&
         after->count_near(CONTROL_FILL, 0) < controls + 300 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  keep_screenshot();
  ASSERT_TRUE(after);
  EXPECT_GE(after->count_near(CONTROL_FILL, 0), controls + 300) << "no Reload button appeared";
  EXPECT_TRUE(wait_until(both_marks));
  EXPECT_EQ(close_and_wait(), 0);
}

// Types `text` key by key, as a user would; only what a path here holds (lowercase letters,
// digits, "/", "-", ".").
bool type_text(X11Screen& screen, const std::string& text) {
  for (const char c : text) {
    std::string key(1, c);
    if (c == '/') key = "slash";
    if (c == '-') key = "minus";
    if (c == '.') key = "period";
    if (!screen.press_key(key)) return false;
  }
  return true;
}

// Ctrl+Shift+S in an editor opens the desktop's save chooser; the path typed there gets that
// editor's text, with the line ends of the file it was loaded from.
TEST_F(AppWindow, CtrlShiftSSavesTheFocusedEditorsTextWithItsFilesLineEnds) {
  const auto dir = std::filesystem::path(ARTIFACTS) / "save-as";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "crlf-source.py", std::ios::binary) << "import os\r\nprint(os.sep)\r\n";
  std::ofstream(dir / "other.py", std::ios::binary) << "import sys\nprint(sys.argv)\n";
  const auto target = dir / "saved.py";
  start({(dir / "crlf-source.py").string(), (dir / "other.py").string()});
  ASSERT_TRUE(wait_until(both_marks));
  // The left editor's first line, below the toolbar and the pane headers.
  ASSERT_TRUE(screen_.click(*window_, 200, 101));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screen_.press_key("s", {"Control_L", "Shift_L"}));
  std::optional<unsigned long> chooser;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(chooser = screen_.find_window("Save as")) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(chooser) << "no save chooser opened";
  // The keyboard follows the pointer to the chooser, whose name field has the focus.
  ASSERT_TRUE(screen_.click(*chooser, 5, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(type_text(screen_, target.string()));
  // The name field offers to complete what was typed; the key must come once it has.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(screen_.press_key("Return"));
  const auto saved_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(target) && std::chrono::steady_clock::now() < saved_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  keep_screenshot();
  // A chooser left open would hold the window's closing.
  if (screen_.find_window("Save as")) screen_.press_key("Escape");
  std::ifstream in(target, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "import os\r\nprint(os.sep)\r\n");
  EXPECT_EQ(close_and_wait(), 0);
}

// A session bus of this test's own, on which it plays the desktop's settings portal: it owns
// the portal's name and announces a new colour scheme as the portal does. The program, started
// afterwards, finds it through DBUS_SESSION_BUS_ADDRESS.
class FakePortal {
 public:
  explicit FakePortal(const std::string& dir) {
    const std::string address_file = dir + "/bus-address";
    daemon_ = start_process({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                            address_file, dir + "/bus.stderr");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string address;
    while (daemon_ > 0 && address.empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(address_file);
      std::getline(in, address);
    }
    if (address.empty()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_ == nullptr) return;
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ready_ = owned != nullptr;
    if (owned != nullptr) g_variant_unref(owned);
  }
  ~FakePortal() {
    if (bus_ != nullptr) g_object_unref(bus_);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      wait_process(daemon_);
    }
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool ready() const { return ready_; }

  // The portal's values: 1 prefers dark, 2 prefers light.
  bool announce_scheme(unsigned value) {
    const gboolean sent =
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(value)),
                                      nullptr);
    return sent && g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  int daemon_ = -1;
  GDBusConnection* bus_ = nullptr;
  bool ready_ = false;
};

bool is_dark(uint32_t colour) {
  return ((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF) < 3 * 96;
}

// The desktop switching to dark while the window is open switches the page, and back.
TEST_F(AppWindow, FollowsTheDesktopsColourSchemeAsItChanges) {
  TempDir dir;
  FakePortal portal((dir / "").string());
  ASSERT_TRUE(portal.ready()) << "no session bus of the test's own";
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  ASSERT_TRUE(wait_until(
      [](const WindowShot& shot) { return both_marks(shot) && !is_dark(shot.dominant()); }));
  ASSERT_TRUE(portal.announce_scheme(1));
  ASSERT_TRUE(wait_until([](const WindowShot& shot) { return is_dark(shot.dominant()); }))
      << "the page did not turn dark";
  keep_screenshot();
  ASSERT_TRUE(portal.announce_scheme(2));
  EXPECT_TRUE(wait_until([](const WindowShot& shot) {
    return shot.dominant() == THEME_BACKGROUND;
  })) << "the page did not turn light again";
  EXPECT_EQ(close_and_wait(), 0);
}

}  // namespace
}  // namespace twinpane::testing
