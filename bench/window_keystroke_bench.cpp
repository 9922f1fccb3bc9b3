// Time from a keystroke to the window showing the re-diffed highlighting, in the real program
// under the X server this runs in (start it with xvfb-run). The keys go in through XTest, as a
// user's would; the clock stops when the added-emphasis colour covers more pixels than before the
// key (by more than the blinking caret hides), which happens only once the page has applied the
// new diff (typing alone moves no highlighting). Each timed key is pressed right after a blink of
// the caret, so that the first change after it is its own echo, and each goes on a fresh line
// that was equal (the next line down), so every answer widens the emphasis by one character. The
// first change of any pixel after the key marks the character being drawn: the window's own echo
// of a key, which no diff can beat. The cases side by side: a 30-line pair (the peer: the same
// path with next to nothing to diff), a 100-line pair (as little to diff, but a window full of
// text to draw, as on every larger pair), and generated pairs of 10,000, 100,000 and 1,000,000
// lines with about 1% of the lines changed, and one of 100,000 lines with 10% changed.
//
// Then, on a fresh equal line of each pair, a run of twenty keys 150 ms apart, about the pace of
// quick typing: each key to its character drawn (the first change of the window after it, before
// the next key), and the last key to the highlighting of the final text, the emphasis grown by
// exactly twenty characters (one character's worth is learned from the keys timed before).
//
// BENCH_PARENT=<another twinpane executable> (the parent commit's build) adds the 10k-line pair
// once more with that program, in turn with this one in every round.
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
  std::string app;
  std::vector<std::string> files;
  // Where to click in the window: on a line of the right editor that both files share.
  int click_x;
  int click_y;
  // Keys timed one by one, each on the next line down.
  int keys;
  // Where the keys go in a line: "End", or "Home" where the line's end with the keys typed would
  // not fit the editor's width (the 1M pair's line numbers take a digit more). The run always
  // goes at the start of its line: its twenty characters would not fit at the end.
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
  // Each key of the run to its character drawn (keys whose echo was not told apart before the
  // next key are left out), and the last key to the final text's highlighting: nothing when
  // that never came.
  std::vector<double> run_echoes;
  std::optional<double> run_settled;
};

constexpr int RUN_KEYS = 20;
constexpr auto RUN_PAUSE = std::chrono::milliseconds(150);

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

// Types the run, timing each key's echo, and waits for the emphasis to cover `one_key` pixels
// per key more than `start`, less half a key.
void type_run(X11Screen& screen, unsigned long window, size_t start, double one_key,
              Measured& times) {
  for (int key = 0; key < RUN_KEYS; ++key) {
    const std::optional<X11Screen::Glance> before = screen.glance(window, ADDED_EMPHASIS);
    screen.press_key("semicolon");
    const auto pressed = Clock::now();
    bool echoed = false;
    while (Clock::now() - pressed < RUN_PAUSE) {
      if (!echoed) {
        const std::optional<X11Screen::Glance> now = screen.glance(window, ADDED_EMPHASIS);
        if (now && before && now->hash != before->hash) {
          times.run_echoes.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
          echoed = true;
        }
      }
      std::this_thread::sleep_for(POLL_PAUSE);
    }
  }
  const auto last_key = Clock::now() - RUN_PAUSE;
  const double target = static_cast<double>(start) + RUN_KEYS * one_key;
  while (Clock::now() - last_key < std::chrono::seconds(120)) {
    const auto now = static_cast<double>(screen.count_colour(window, ADDED_EMPHASIS).value_or(0));
    // A stale text's highlighting has at least one character fewer emphasised, and the page's
    // mapped highlighting never more; so the final text's is the first count within half a
    // character of the target or above it (the width learned from the single keys is not exact).
    if (now >= target - one_key / 2) {
      times.run_settled =
          std::chrono::duration<double, std::milli>(Clock::now() - last_key).count();
      return;
    }
    std::this_thread::sleep_for(POLL_PAUSE);
  }
}

// Moves the caret to the next line down, at its start or end.
void next_line(X11Screen& screen, const char* caret_key) {
  screen.press_key("Down");
  screen.press_key(caret_key);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::optional<Measured> measure(const Case& c, X11Screen& screen) {
  std::vector<std::string> argv{c.app};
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
    // Once more: on a loaded machine the page may still be busy with the start when the first
    // press comes, and a key typed in the middle of a word changes the emphasis of several.
    screen.press_key(c.caret_key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    times.emplace();
    // A character cell need not be a whole number of pixels wide: one key's worth of emphasis
    // is the average over the keys timed one by one.
    const size_t before_keys = settled_count(screen, window);
    for (int key = 0; key < c.keys; ++key) {
      if (key > 0) next_line(screen, c.caret_key);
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
      // An answer may paint in steps: the next key waits for the last, so that its own first
      // step is not an earlier key's later one.
      settled_count(screen, window);
    }
    const size_t start = settled_count(screen, window);
    if (times && start > before_keys) {
      const double one_key = static_cast<double>(start - before_keys) / c.keys;
      next_line(screen, "Home");
      wait_for_blink(screen, window);
      type_run(screen, window, start, one_key, *times);
      if (!times->run_settled) {
        std::fprintf(stderr,
                     "%s: the run never settled: emphasis %zu px before the timed keys, %zu after "
                     "them, %zu at the end; expected %.0f\n",
                     c.name.c_str(), before_keys, start,
                     screen.count_colour(window, ADDED_EMPHASIS).value_or(0),
                     static_cast<double>(start) + RUN_KEYS * one_key);
        twinpane::testing::run_process(
            {"import", "-window", "root",
             (std::filesystem::temp_directory_path() / "twinpane-window-keystroke" / "run.png")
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
  // Each key goes on a line of its own below the clicked one, and the lines there are equal for
  // only a few lines on the 10% pair.
  const int keys = std::min(argc > 2 ? std::atoi(argv[2]) : 3, 3);
  const int largest = argc > 3 ? std::atoi(argv[3]) : 1000000;
  const int smallest = argc > 4 ? std::atoi(argv[4]) : 0;
  // Rounds of all the cases in turn, so that the peer and the others meet the same moments of a
  // shared machine; every key of every round goes into one median per case.
  const int rounds = std::max(argc > 5 ? std::atoi(argv[5]) : 1, 1);
  const char* parent = std::getenv("BENCH_PARENT");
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

  struct Pair {
    const char* name;
    int lines;
    int change_every;
  };
  // The 800x600 window shows the right editor from x = 400. A pair whose first difference is
  // near its start shows its top, where y = 200 is line 12, an equal one (the 10% pair's and the
  // 30-line pair's first differences are line 6, the lines below line 12 equal up to line 16); a
  // 1% pair is scrolled so that its first difference (line 51) is in the middle, with equal lines
  // above it. Each pair's files are written just before its first case runs, and flushed to
  // disk: the 1M pair's 54 MB still being written back would otherwise slow the cases measured
  // meanwhile.
  std::vector<Case> cases;
  std::vector<Pair> pairs;
  for (const Pair& pair :
       {Pair{"30 lines, 10% changed (peer)", 30, 10}, Pair{"100 lines, 1% changed", 100, 100},
        Pair{"10k lines, 1% changed", 10000, 100}, Pair{"100k lines, 1% changed", 100000, 100},
        Pair{"100k lines, 10% changed", 100000, 10}, Pair{"1M lines, 1% changed", 1000000, 100}}) {
    const bool peer = pair.lines == 30;
    if (!peer && (pair.lines > largest || pair.lines < smallest)) continue;
    const std::string stem = std::to_string(pair.lines) + "-" + std::to_string(pair.change_every);
    const std::vector<std::string> files{(dir / (stem + "-source.py")).string(),
                                         (dir / (stem + "-other.py")).string()};
    const char* caret_key = pair.lines >= 1000000 ? "Home" : "End";
    pairs.push_back(pair);
    cases.push_back({pair.name, app, files, 560, 200, keys, caret_key});
    if (parent != nullptr && pair.lines == 10000) {
      pairs.push_back(pair);
      cases.push_back(
          {"10k lines, 1% changed (parent commit)", parent, files, 560, 200, keys, caret_key});
    }
  }
  auto write_pair = [&](size_t case_index) {
    const Pair& pair = pairs[case_index];
    if (case_index > 0 && pairs[case_index - 1].lines == pair.lines &&
        pairs[case_index - 1].change_every == pair.change_every) {
      return;
    }
    // The 10k pair as it always was; the others with numbered, unique lines (see
    // large_pair.h), so that their diffs measure the engine's ordinary path.
    twinpane::bench::write_large_pair(cases[case_index].files[0], cases[case_index].files[1],
                                      pair.lines, pair.change_every, pair.lines != 10000);
    ::sync();
  };

  // Every key of every round, by case; and each round's medians, for the spread between rounds.
  std::vector<std::vector<double>> echoed(cases.size());
  std::vector<std::vector<double>> highlighted(cases.size());
  std::vector<std::vector<double>> run_echoed(cases.size());
  std::vector<std::vector<double>> run_settled(cases.size());
  std::vector<std::vector<double>> round_highlight(cases.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      if (round == 0) write_pair(i);
      const Case& c = cases[i];
      std::optional<Measured> times = measure(c, screen);
      if (!times || times->keys.empty()) {
        std::fprintf(stderr, "%s: the highlighting did not follow the keys\n", c.name.c_str());
        return 1;
      }
      std::vector<double> round_highlighted;
      for (const KeyTimes& t : times->keys) {
        echoed[i].push_back(t.echoed);
        round_highlighted.push_back(t.highlighted);
      }
      highlighted[i].insert(highlighted[i].end(), round_highlighted.begin(),
                            round_highlighted.end());
      round_highlight[i].push_back(median(round_highlighted));
      run_echoed[i].insert(run_echoed[i].end(), times->run_echoes.begin(), times->run_echoes.end());
      run_settled[i].push_back(times->run_settled.value_or(-1));
    }
  }

  const auto or_dash = [](const std::vector<double>& values) {
    return values.empty() ? std::string("-") : std::to_string(median(values)).substr(0, 5);
  };
  std::printf(
      "| case | key to character drawn, median (ms) | key to new highlighting, median (ms) "
      "| min | max | run of 20 keys 150 ms apart: key to character drawn, median (ms) | run: last "
      "key to final highlighting (ms) |\n"
      "|---|---:|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string settled;
    for (double b : run_settled[i]) {
      if (!settled.empty()) settled += ", ";
      settled += b < 0 ? "never" : std::to_string(static_cast<int>(b));
    }
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %s | %s |\n", cases[i].name.c_str(),
                median(echoed[i]), median(highlighted[i]),
                *std::min_element(highlighted[i].begin(), highlighted[i].end()),
                *std::max_element(highlighted[i].begin(), highlighted[i].end()),
                or_dash(run_echoed[i]).c_str(), settled.c_str());
  }
  std::printf(
      "\nAgainst the 30-line pair, medians of %d round(s) pooled: one key to its character drawn "
      "/ to its new highlighting; each key of the run to its character drawn (against the 30-line "
      "pair's run); the run's last key to the final highlighting (against the 30-line pair's one "
      "key to its highlighting)",
      rounds);
  if (rounds > 1) std::printf("; then each round's one key to its highlighting");
  std::printf(":\n");
  const double peer_highlight = median(highlighted[0]);
  for (size_t i = 1; i < cases.size(); ++i) {
    std::vector<double> settled;
    for (double b : run_settled[i]) {
      if (b >= 0) settled.push_back(b);
    }
    std::printf(
        "- %s: %.2fx / %.2fx; run %.2fx; run to final %s", cases[i].name.c_str(),
        median(echoed[i]) / median(echoed[0]), median(highlighted[i]) / peer_highlight,
        run_echoed[i].empty() || run_echoed[0].empty()
            ? 0.0
            : median(run_echoed[i]) / median(run_echoed[0]),
        settled.empty()
            ? "never"
            : (std::to_string(median(settled) / peer_highlight).substr(0, 4) + "x").c_str());
    if (rounds > 1) {
      std::printf(";");
      for (int round = 0; round < rounds; ++round) {
        std::printf(" %.2fx", round_highlight[i][round] / round_highlight[0][round]);
      }
    }
    std::printf("\n");
  }
  return 0;
}
