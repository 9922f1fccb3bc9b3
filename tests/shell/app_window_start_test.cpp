// The real program under the Xvfb this test was started in: its window is titled after the
// files it compares, and on a pair of a million lines the first differences of both sides are on
// screen once it has started.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "run_process.h"
#include "x11_screen.h"

namespace twinpane::testing {
namespace {

const std::string APP = TWINPANE_EXECUTABLE;
const std::string FIXTURES = TWINPANE_SHELL_FIXTURES;
const std::string ARTIFACTS = TWINPANE_ARTIFACTS;

constexpr uint32_t DELETED_EMPHASIS = 0xBE8989;
constexpr uint32_t ADDED_EMPHASIS = 0x89BE91;
constexpr uint32_t DELETED_LINE = 0xD2B9D2;
constexpr uint32_t ADDED_LINE = 0xB0DBD2;
constexpr uint8_t LINE_ALPHA = 0x80;

class StartedWindow : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args) {
    ASSERT_TRUE(screen_.connected()) << "no X display";
    std::filesystem::create_directories(ARTIFACTS);
    std::vector<std::string> argv{APP};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = start_process(argv, "/dev/null", ARTIFACTS + "/" + test_name() + ".stderr");
    ASSERT_GT(pid_, 0);
  }

  static std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Polls until the program's window shows what `painted` looks for, or the program ends, or
  // `limit` passes.
  bool wait_until(const std::function<bool(const WindowShot&)>& painted,
                  std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if ((window_ = screen_.find_window("twinpane"))) {
        auto shot = screen_.shoot(*window_);
        if (shot && painted(*shot)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void keep_screenshot() {
    run_process({"import", "-window", "root", ARTIFACTS + "/" + test_name() + ".png"});
  }

  void TearDown() override {
    if (window_ && pid_ > 0) {
      screen_.close(*window_);
      EXPECT_EQ(wait_process(pid_), 0);
      pid_ = -1;
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_process(pid_);
    }
  }

  X11Screen screen_;
  std::optional<unsigned long> window_;
  int pid_ = -1;
};

bool both_marks(const WindowShot& shot) {
  return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
}

TEST_F(StartedWindow, IsTitledAfterBothFilesBaseNames) {
  start({FIXTURES + "/window-source.py", FIXTURES + "/window-other.py"});
  ASSERT_TRUE(wait_until(both_marks, std::chrono::seconds(60)));
  EXPECT_EQ(screen_.title(*window_), "window-source.py \u2194 window-other.py \u2014 twinpane");
}

TEST_F(StartedWindow, WithoutFilesIsTitledTwinpane) {
  start({});
  ASSERT_TRUE(wait_until([](const WindowShot&) { return true; }, std::chrono::seconds(60)));
  EXPECT_EQ(screen_.title(*window_), "twinpane");
}

// A million lines, one of which near the end became twelve on the right, where the editors only
// estimate the heights of the lines above: the start must still land on the change, both sides
// of it.
TEST_F(StartedWindow, MillionLinePairShowsBothFirstDifferences) {
  const auto dir = std::filesystem::temp_directory_path() / ("twinpane-" + test_name());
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
  const bool painted = wait_until(
      [](const WindowShot& shot) {
        const uint32_t background = shot.dominant();
        return shot.count_near(blend(DELETED_LINE, LINE_ALPHA, background), 2) > 1000 &&
               shot.count_near(blend(ADDED_LINE, LINE_ALPHA, background), 2) > 1000;
      },
      std::chrono::seconds(150));
  keep_screenshot();
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(painted) << "both first differences were not on screen after start";
}

}  // namespace
}  // namespace twinpane::testing
