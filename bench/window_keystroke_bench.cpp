// Time from a keystroke to the window showing the re-diffed highlighting, in the real program
// under the X server this runs in (start it with xvfb-run). The key goes in through XTest, as
// a user's would; the clock stops when the added-emphasis colour covers more pixels than
// before the key, which happens only once the page has applied the new diff (typing alone
// moves no highlighting). Each key appends ";" to a line that was equal, so every answer
// widens the emphasis. The first change of any pixel after the key marks the character being
// drawn: the window's own echo of a key, which no diff can beat. Two cases side by side: a
// two-line pair (the peer: the same path with next to nothing to diff) and a pair of
// 10,000-line files.
//
// Usage: twinpane_window_keystroke_bench <twinpane executable> [keys]

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "large_pair.h"
#include "run_process.h"
#include "x11_screen.h"

namespace {

using twinpane::testing::X11Screen;
using Clock = std::chrono::steady_clock;

constexpr uint32_t DELETED_EMPHASIS = 0xBE8989;
constexpr uint32_t ADDED_EMPHASIS = 0x89BE91;
constexpr auto POLL_PAUSE = std::chrono::milliseconds(4);

struct Case {
  std::string name;
  std::vector<std::string> files;
  // Where to click in the window: on a line of the right editor that both files share.
  int click_x;
  int click_y;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct KeyTimes {
  double echoed;       // the typed character drawn: anything on screen changed
  double highlighted;  // the new diff painted: the emphasis widened
};

// Polls the window from the moment of a key until the emphasis covers more pixels than it did
// before; nothing after `limit`.
std::optional<KeyTimes> follow_key(X11Screen& screen, unsigned long window,
                                   const X11Screen::Glance& before, Clock::time_point pressed,
                                   std::chrono::seconds limit) {
  std::optional<double> echoed;
  while (Clock::now() - pressed < limit) {
    std::optional<X11Screen::Glance> now = screen.glance(window, ADDED_EMPHASIS);
    if (!now) continue;
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    if (!echoed && now->hash != before.hash) echoed = elapsed;
    if (now->count > before.count) return KeyTimes{echoed.value_or(elapsed), elapsed};
    // Each look is a whole-window read from the X server, which also draws the window: looking
    // without pause would slow what is measured.
    std::this_thread::sleep_for(POLL_PAUSE);
  }
  return std::nullopt;
}

std::optional<std::vector<KeyTimes>> measure(const std::string& app, const Case& c, int keys,
                                             X11Screen& screen) {
  std::vector<std::string> argv{app};
  argv.insert(argv.end(), c.files.begin(), c.files.end());
  int pid = twinpane::testing::start_process(argv, "/dev/null", "/dev/null");
  auto started = Clock::now();
  unsigned long window = 0;
  bool painted = false;
  while (!painted && Clock::now() - started < std::chrono::seconds(120)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    if (std::optional<unsigned long> found = screen.find_window("twinpane")) {
      window = *found;
      painted = screen.count_colour(window, DELETED_EMPHASIS).value_or(0) > 0 &&
                screen.count_colour(window, ADDED_EMPHASIS).value_or(0) > 0;
    }
    if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<std::vector<KeyTimes>> times;
  if (painted) {
    // Let the start settle (language module, background parsing) before the first key.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    screen.click(window, c.click_x, c.click_y);
    // The click must have placed the caret before End moves it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.press_key("End");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    times.emplace();
    for (int key = 0; key < keys; ++key) {
      X11Screen::Glance before =
          screen.glance(window, ADDED_EMPHASIS).value_or(X11Screen::Glance{});
      auto pressed = Clock::now();
      // ";" rather than a letter: a letter opens the completion list over the lines below.
      screen.press_key("semicolon");
      std::optional<KeyTimes> took =
          follow_key(screen, window, before, pressed, std::chrono::seconds(10));
      if (!took) {
        // What the window showed, for finding out why.
        const std::string shot =
            (std::filesystem::temp_directory_path() / "twinpane-window-keystroke" / "stuck.png")
                .string();
        std::fprintf(stderr, "key %d was not followed; the window is in %s\n", key, shot.c_str());
        twinpane::testing::run_process({"import", "-window", "root", shot});
        times.reset();
        break;
      }
      times->push_back(*took);
      // About the pace of quick typing, so that each key meets a settled page.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    screen.close(window);
  } else {
    kill(pid, SIGKILL);
  }
  twinpane::testing::wait_process(pid);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <twinpane executable> [keys]\n", argv[0]);
    return 2;
  }
  const std::string app = argv[1];
  // The lines keep to the editor's width up to about fifteen added characters.
  const int keys = std::min(argc > 2 ? std::atoi(argv[2]) : 15, 15);
  X11Screen screen;
  if (!screen.connected()) {
    std::fprintf(stderr, "no X display; run under xvfb-run\n");
    return 2;
  }

  auto dir = std::filesystem::temp_directory_path() / "twinpane-window-keystroke";
  std::filesystem::create_directories(dir);
  twinpane::bench::write_large_pair(dir / "large-source.py", dir / "large-other.py");
  std::ofstream(dir / "small-source.py") << "def greet(name):\n    print('Hello, ' + name)\n";
  std::ofstream(dir / "small-other.py") << "def greet(name):\n    print(f'Hello, {name}!')\n";

  // The 800x600 window shows the right editor from x = 400. The small pair's first line sits
  // at the top, below the toolbar and the pane headers; the large pair is scrolled so that its
  // first difference is in the middle, with equal lines above it.
  const std::vector<Case> cases = {
      {"two-line pair (peer)",
       {(dir / "small-source.py").string(), (dir / "small-other.py").string()},
       560,
       101},
      {"10k-line pair",
       {(dir / "large-source.py").string(), (dir / "large-other.py").string()},
       560,
       200},
  };

  std::printf(
      "| case | key to character drawn, median (ms) | key to new highlighting, median (ms) "
      "| min | max |\n|---|---:|---:|---:|---:|\n");
  std::vector<double> medians;
  for (const Case& c : cases) {
    std::optional<std::vector<KeyTimes>> times = measure(app, c, keys, screen);
    if (!times || times->empty()) {
      std::fprintf(stderr, "%s: the highlighting did not follow the keys\n", c.name.c_str());
      return 1;
    }
    std::vector<double> echoed;
    std::vector<double> highlighted;
    for (const KeyTimes& t : *times) {
      echoed.push_back(t.echoed);
      highlighted.push_back(t.highlighted);
    }
    medians.push_back(median(highlighted));
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", c.name.c_str(), median(echoed),
                medians.back(), *std::min_element(highlighted.begin(), highlighted.end()),
                *std::max_element(highlighted.begin(), highlighted.end()));
  }
  std::printf("\n%d keys each; new highlighting, 10k-line pair / peer: %.2fx\n", keys,
              medians[1] / medians[0]);
  return 0;
}
