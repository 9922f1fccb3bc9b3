// Time from a keystroke to the window showing the re-diffed highlighting, in the real program
// under the X server this runs in (start it with xvfb-run). The key goes in through XTest, as
// a user's would; the clock stops when the added-emphasis colour covers more pixels than
// before the key (by more than the blinking caret hides), which happens only once the page has
// applied the new diff (typing alone moves no highlighting). Each key is pressed right after a
// blink of the caret, so that the first change after it is its own echo. Each key appends ";" to a
// line that was equal, so every answer widens the emphasis. The first change of any pixel after the
// key marks the character being drawn: the window's own echo of a key, which no diff can beat. The
// cases side by side: a two-line pair (the peer: the same path with next to nothing to diff), a
// 100-line pair (as little to diff, but a window full of text to draw, as on every larger pair),
// and generated pairs of 10,000, 100,000 and 1,000,000 lines with about 1% of the lines changed,
// and one of 100,000 lines with 10% changed.
//
// On the large pairs it also types ten keys 50 ms apart, faster than any diff there can
// answer, and times the last key to the highlighting of the final text: the emphasis grown by
// exactly ten more characters than before the burst (one character's worth is learned from the
// keys timed before it, each counted once the window has stopped repainting).
//
// Usage: twinpane_window_keystroke_bench <twinpane executable> [keys] [largest line count]
//        [smallest line count] [rounds]

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "large_pair.h"
#include "own_config.h"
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
  // Keys timed one by one; and whether to type a quick burst after them.
  int keys;
  bool burst;
  // Where the keys go in the clicked line: "End", or "Home" where the line's end with all the
  // keys typed would not fit the editor's width (the 1M pair's line numbers take a digit more).
  const char* caret_key = "End";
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

struct Measured {
  std::vector<KeyTimes> keys;
  // Last key of the quick burst to the final text's highlighting; nothing when not typed, or
  // when the final highlighting never came.
  std::optional<double> burst_settled;
};

constexpr int BURST_KEYS = 10;
constexpr auto BURST_PAUSE = std::chrono::milliseconds(50);

// Types the burst and waits for the emphasis to cover `one_key` pixels per key more than
// `start`, less half a key.
std::optional<double> type_burst(X11Screen& screen, unsigned long window, size_t start,
                                 double one_key) {
  for (int key = 0; key < BURST_KEYS; ++key) {
    screen.press_key("semicolon");
    if (key + 1 < BURST_KEYS) std::this_thread::sleep_for(BURST_PAUSE);
  }
  const auto last_key = Clock::now();
  const double target = static_cast<double>(start) + BURST_KEYS * one_key;
  while (Clock::now() - last_key < std::chrono::seconds(120)) {
    const auto now = static_cast<double>(screen.count_colour(window, ADDED_EMPHASIS).value_or(0));
    // A stale text's highlighting has at least one character fewer emphasised, and the page's
    // mapped highlighting never more; so the final text's is the first count within half a
    // character of the target or above it (the width learned from three keys is not exact).
    if (now >= target - one_key / 2) {
      return std::chrono::duration<double, std::milli>(Clock::now() - last_key).count();
    }
    std::this_thread::sleep_for(POLL_PAUSE);
  }
  return std::nullopt;
}

// Less than a character's emphasis: the blinking caret drawn over the emphasis it sits beside.
constexpr size_t CARET_PIXELS = 48;

// The emphasis once the window has stopped changing it: no change larger than the caret's for
// two seconds (within two minutes).
size_t settled_count(X11Screen& screen, unsigned long window) {
  const auto began = Clock::now();
  size_t count = screen.count_colour(window, ADDED_EMPHASIS).value_or(0);
  auto since = Clock::now();
  while (Clock::now() - since < std::chrono::seconds(2) &&
         Clock::now() - began < std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t now = screen.count_colour(window, ADDED_EMPHASIS).value_or(0);
    if (now > count + CARET_PIXELS || now + CARET_PIXELS < count) since = Clock::now();
    count = now;
  }
  return count;
}

// Waits for the caret's next blink (any change of the window), within one and a half seconds.
// Right after a blink the caret keeps still for longer than a key takes to be drawn, so the
// first change after a key is then the key's own echo, not the caret going off.
void wait_for_blink(X11Screen& screen, unsigned long window) {
  const std::optional<X11Screen::Glance> first = screen.glance(window, ADDED_EMPHASIS);
  if (!first) return;
  const auto began = Clock::now();
  while (Clock::now() - began < std::chrono::milliseconds(1500)) {
    std::optional<X11Screen::Glance> now = screen.glance(window, ADDED_EMPHASIS);
    if (now && now->hash != first->hash) return;
    std::this_thread::sleep_for(POLL_PAUSE);
  }
}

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
    if (now->count > before.count + CARET_PIXELS) {
      return KeyTimes{echoed.value_or(elapsed), elapsed};
    }
    // Each look is a whole-window read from the X server, which also draws the window: looking
    // without pause would slow what is measured.
    std::this_thread::sleep_for(POLL_PAUSE);
  }
  return std::nullopt;
}

std::optional<Measured> measure(const std::string& app, const Case& c, X11Screen& screen) {
  std::vector<std::string> argv{app};
  argv.insert(argv.end(), c.files.begin(), c.files.end());
  int pid = twinpane::testing::start_process(argv, "/dev/null", "/dev/null");
  auto started = Clock::now();
  unsigned long window = 0;
  bool painted = false;
  while (!painted && Clock::now() - started < std::chrono::seconds(600)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    if (std::optional<unsigned long> found = screen.find_window("twinpane")) {
      window = *found;
      painted = screen.count_colour(window, DELETED_EMPHASIS).value_or(0) > 0 &&
                screen.count_colour(window, ADDED_EMPHASIS).value_or(0) > 0;
    }
    if (!painted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<Measured> times;
  if (painted) {
    // Let the start settle (language module, background parsing) before the first key.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    screen.click(window, c.click_x, c.click_y);
    // The click must have placed the caret before End moves it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.press_key(c.caret_key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    times.emplace();
    // A character cell need not be a whole number of pixels wide: one key's worth of emphasis
    // is the average over the keys timed one by one.
    const size_t before_keys = c.burst ? settled_count(screen, window)
                                       : screen.count_colour(window, ADDED_EMPHASIS).value_or(0);
    for (int key = 0; key < c.keys; ++key) {
      wait_for_blink(screen, window);
      X11Screen::Glance before =
          screen.glance(window, ADDED_EMPHASIS).value_or(X11Screen::Glance{});
      auto pressed = Clock::now();
      // ";" rather than a letter: a letter opens the completion list over the lines below.
      screen.press_key("semicolon");
      std::optional<KeyTimes> took =
          follow_key(screen, window, before, pressed, std::chrono::seconds(120));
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
      times->keys.push_back(*took);
      // About the pace of quick typing, so that each key meets a settled page.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // On the large pairs an answer takes long to paint, and may paint in steps: the next key
      // waits for the last step, so that its own first step is not an earlier key's later one.
      if (c.burst) settled_count(screen, window);
    }
    const size_t start = c.burst ? settled_count(screen, window)
                                 : screen.count_colour(window, ADDED_EMPHASIS).value_or(0);
    if (times && c.burst && start > before_keys) {
      const double one_key = static_cast<double>(start - before_keys) / c.keys;
      times->burst_settled = type_burst(screen, window, start, one_key);
      if (!times->burst_settled) {
        std::fprintf(
            stderr,
            "%s: the burst never settled: emphasis %zu px before the timed keys, %zu after "
            "them, %zu at the end; expected %.0f\n",
            c.name.c_str(), before_keys, start,
            screen.count_colour(window, ADDED_EMPHASIS).value_or(0),
            static_cast<double>(start) + BURST_KEYS * one_key);
        twinpane::testing::run_process(
            {"import", "-window", "root",
             (std::filesystem::temp_directory_path() / "twinpane-window-keystroke" / "burst.png")
                 .string()});
      }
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
    std::fprintf(
        stderr,
        "usage: %s <twinpane executable> [keys] [largest line count] [smallest line count] "
        "[rounds]\n",
        argv[0]);
    return 2;
  }
  const std::string app = argv[1];
  // The lines keep to the editor's width up to about fifteen added characters, the burst's ten
  // included on the large pairs.
  const int keys = std::min(argc > 2 ? std::atoi(argv[2]) : 15, 15);
  const int largest = argc > 3 ? std::atoi(argv[3]) : 1000000;
  const int smallest = argc > 4 ? std::atoi(argv[4]) : 0;
  // Rounds of all the cases in turn, so that the peer and the others meet the same moments of a
  // shared machine; every key of every round goes into one median per case.
  const int rounds = std::max(argc > 5 ? std::atoi(argv[5]) : 1, 1);
  // The figures in bench/README.md are of an 800x600 window: the program's own config folder
  // opens it at that size whatever the screen, and the user's file plays no part. BENCH_VIEW
  // ("hide_unchanged=true,wrap_lines=true") starts the page with those choices made.
  std::string view_keys = std::getenv("BENCH_VIEW") != nullptr ? std::getenv("BENCH_VIEW") : "";
  std::replace(view_keys.begin(), view_keys.end(), ',', '\n');
  const twinpane::bench::OwnConfig config(std::pair{800, 600}, view_keys);
  X11Screen screen;
  if (!screen.connected()) {
    std::fprintf(stderr, "no X display; run under xvfb-run\n");
    return 2;
  }

  auto dir = std::filesystem::temp_directory_path() / "twinpane-window-keystroke";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "small-source.py") << "def greet(name):\n    print('Hello, ' + name)\n";
  std::ofstream(dir / "small-other.py") << "def greet(name):\n    print(f'Hello, {name}!')\n";

  // The 800x600 window shows the right editor from x = 400. The small pair's first line sits
  // at the top, below the toolbar and the pane headers; a 1% pair is scrolled so that its first
  // difference (line 51) is in the middle, with equal lines above it; the 10% pair's first
  // difference (line 6) leaves it at the top, where y = 200 is line 12, an equal one.
  std::vector<Case> cases = {
      {"two-line pair (peer)",
       {(dir / "small-source.py").string(), (dir / "small-other.py").string()},
       560,
       101,
       keys,
       false}};
  struct Pair {
    const char* name;
    int lines;
    int change_every;
  };
  // Each pair's files are written just before its first case runs, and flushed to disk: the 1M
  // pair's 54 MB still being written back would otherwise slow the cases measured meanwhile.
  std::vector<Pair> pairs;
  for (const Pair& pair :
       {Pair{"100 lines, 1% changed", 100, 100}, Pair{"10k lines, 1% changed", 10000, 100},
        Pair{"100k lines, 1% changed", 100000, 100}, Pair{"100k lines, 10% changed", 100000, 10},
        Pair{"1M lines, 1% changed", 1000000, 100}}) {
    if (pair.lines > largest || pair.lines < smallest) continue;
    const std::string stem = std::to_string(pair.lines) + "-" + std::to_string(pair.change_every);
    const bool large = pair.lines >= 100000;
    pairs.push_back(pair);
    cases.push_back(
        {pair.name,
         {(dir / (stem + "-source.py")).string(), (dir / (stem + "-other.py")).string()},
         560,
         200,
         large ? std::min(keys, 3) : keys,
         large,
         pair.lines >= 1000000 ? "Home" : "End"});
  }
  auto write_pair = [&](size_t case_index) {
    if (case_index == 0) return;
    const Pair& pair = pairs[case_index - 1];
    // The 10k pair as it always was; the larger ones with numbered, unique lines (see
    // large_pair.h), so that their diffs measure the engine's ordinary path.
    twinpane::bench::write_large_pair(cases[case_index].files[0], cases[case_index].files[1],
                                      pair.lines, pair.change_every, pair.lines > 10000);
    ::sync();
  };

  // Every key of every round, by case; and each round's medians, for the spread between rounds.
  std::vector<std::vector<double>> echoed(cases.size());
  std::vector<std::vector<double>> highlighted(cases.size());
  std::vector<std::vector<double>> bursts(cases.size());
  std::vector<std::vector<double>> round_echo(cases.size());
  std::vector<std::vector<double>> round_highlight(cases.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      if (round == 0) write_pair(i);
      const Case& c = cases[i];
      std::optional<Measured> times = measure(app, c, screen);
      if (!times || times->keys.empty()) {
        std::fprintf(stderr, "%s: the highlighting did not follow the keys\n", c.name.c_str());
        return 1;
      }
      std::vector<double> round_echoed;
      std::vector<double> round_highlighted;
      for (const KeyTimes& t : times->keys) {
        round_echoed.push_back(t.echoed);
        round_highlighted.push_back(t.highlighted);
      }
      echoed[i].insert(echoed[i].end(), round_echoed.begin(), round_echoed.end());
      highlighted[i].insert(highlighted[i].end(), round_highlighted.begin(),
                            round_highlighted.end());
      round_echo[i].push_back(median(round_echoed));
      round_highlight[i].push_back(median(round_highlighted));
      if (times->burst_settled)
        bursts[i].push_back(*times->burst_settled);
      else if (c.burst)
        bursts[i].push_back(-1);
    }
  }

  std::printf(
      "| case | key to character drawn, median (ms) | key to new highlighting, median (ms) "
      "| min | max | ten keys 50 ms apart: last key to final highlighting (ms) |\n"
      "|---|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string burst = "-";
    if (cases[i].burst) {
      burst.clear();
      for (double b : bursts[i]) {
        if (!burst.empty()) burst += ", ";
        burst += b < 0 ? "never" : std::to_string(static_cast<int>(b));
      }
    }
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %s |\n", cases[i].name.c_str(),
                median(echoed[i]), median(highlighted[i]),
                *std::min_element(highlighted[i].begin(), highlighted[i].end()),
                *std::max_element(highlighted[i].begin(), highlighted[i].end()), burst.c_str());
  }
  std::printf(
      "\nAgainst the two-line pair (character drawn / new highlighting), medians of %d "
      "round(s) pooled",
      rounds);
  if (rounds > 1) std::printf("; then each round's own");
  std::printf(":\n");
  for (size_t i = 1; i < cases.size(); ++i) {
    std::printf("- %s: %.2fx / %.2fx", cases[i].name.c_str(), median(echoed[i]) / median(echoed[0]),
                median(highlighted[i]) / median(highlighted[0]));
    if (rounds > 1) {
      std::printf(";");
      for (int round = 0; round < rounds; ++round) {
        std::printf(" %.2fx/%.2fx", round_echo[i][round] / round_echo[0][round],
                    round_highlight[i][round] / round_highlight[0][round]);
      }
    }
    std::printf("\n");
  }
  return 0;
}
