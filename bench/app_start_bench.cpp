// Time from launch to a painted window, and peak memory, of the real program under the X
// server this runs in (start it with xvfb-run). The cases run side by side, round after
// round: no files (window, web view and page only: the baseline), a small pair, a pair of
// 10,000-line files, and pairs of 100,000 and 1,000,000 lines changed nine tenths down. Prints a
// Markdown table of medians and ratios to the baseline.
//
// Usage: twinpane_app_start_bench <twinpane executable> [rounds]

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "large_pair.h"
#include "own_config.h"
#include "run_process.h"
#include "x11_screen.h"

namespace {

using twinpane::testing::WindowShot;
using twinpane::testing::X11Screen;
using Clock = std::chrono::steady_clock;

constexpr uint32_t THEME_BACKGROUND = 0xECE3CA;
constexpr uint32_t CONTROL_FILL = 0xE4D8B4;
constexpr uint32_t DELETED_EMPHASIS = 0xBE8989;
constexpr uint32_t ADDED_EMPHASIS = 0x89BE91;
constexpr uint32_t DELETED_LINE = 0xD2B9D2;
constexpr uint32_t ADDED_LINE = 0xB0DBD2;
constexpr uint8_t LINE_ALPHA = 0x80;

// `lines` equal lines but one, nine tenths down, which became twelve on the other side: the
// start has to scroll far into both texts to show its two sides.
void write_tall_pair(const std::filesystem::path& source, const std::filesystem::path& other,
                     int lines) {
  std::ofstream a(source);
  std::ofstream b(other);
  const int changed = lines / 10 * 9;
  for (int i = 1; i <= lines; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the long file\n";
    a << line;
    if (i != changed) {
      b << line;
      continue;
    }
    for (int k = 0; k < 12; ++k) b << "line " << i << " of the changed file, part " << k << "\n";
  }
}

struct Case {
  std::string name;
  std::vector<std::string> files;
  std::function<bool(const WindowShot&)> painted;
};

struct Sample {
  double seconds;
  double ui_peak_mib;
  double all_peak_mib;
};

std::vector<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    children[parent].push_back(pid);
  }
  std::vector<int> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (int child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

// Peak resident memory (VmHWM) of one process, in MiB.
double peak_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

std::optional<Sample> measure(const std::string& app, const Case& c, X11Screen& screen) {
  std::vector<std::string> argv{app};
  argv.insert(argv.end(), c.files.begin(), c.files.end());
  auto started = Clock::now();
  int pid = twinpane::testing::start_process(argv, "/dev/null", "/dev/null");
  std::optional<Sample> sample;
  std::optional<unsigned long> window;
  while (Clock::now() - started < std::chrono::seconds(120)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    if ((window = screen.find_window("twinpane"))) {
      auto shot = screen.shoot(*window);
      if (shot && c.painted(*shot)) {
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        double all = 0;
        for (int member : process_tree(pid)) all += peak_mib(member);
        sample = Sample{seconds, peak_mib(pid), all};
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A run that never painted is ended too, so that the next one starts on a quiet screen.
  if (window) {
    screen.close(*window);
  } else {
    kill(pid, SIGKILL);
  }
  twinpane::testing::wait_process(pid);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <twinpane executable> [rounds]\n", argv[0]);
    return 2;
  }
  const std::string app = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  // The figures in bench/README.md are of an 800x600 window: the program's own config folder
  // opens it at that size whatever the screen, and the user's file plays no part.
  const twinpane::bench::OwnConfig config(std::pair{800, 600});
  X11Screen screen;
  if (!screen.connected()) {
    std::fprintf(stderr, "no X display; run under xvfb-run\n");
    return 2;
  }

  auto dir = std::filesystem::temp_directory_path() / "twinpane-app-start";
  std::filesystem::create_directories(dir);
  twinpane::bench::write_large_pair(dir / "large-source.py", dir / "large-other.py");
  {
    std::ofstream(dir / "small-source.py") << "def greet(name):\n    print('Hello, ' + name)\n";
    std::ofstream(dir / "small-other.py") << "def greet(name):\n    print(f'Hello, {name}!')\n";
  }
  write_tall_pair(dir / "100k-source.txt", dir / "100k-other.txt", 100'000);
  write_tall_pair(dir / "1m-source.txt", dir / "1m-other.txt", 1'000'000);
  // Whole lines changed: their tints, over the editors' background (most of the window).
  auto both_tints = [](const WindowShot& shot) {
    const uint32_t background = shot.dominant();
    return shot.count_near(twinpane::testing::blend(DELETED_LINE, LINE_ALPHA, background), 2) >
               1000 &&
           shot.count_near(twinpane::testing::blend(ADDED_LINE, LINE_ALPHA, background), 2) > 1000;
  };
  auto both_marks = [](const WindowShot& shot) {
    return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
  };
  const std::vector<Case> cases = {
      {"no files (baseline)",
       {},
       [](const WindowShot& shot) {
         // The window is shown with the page drawn: the themed background under the toolbar's
         // and both pane headers' controls.
         return shot.dominant() == THEME_BACKGROUND && shot.count_near(CONTROL_FILL, 0) > 2000;
       }},
      {"small pair (2 lines)",
       {(dir / "small-source.py").string(), (dir / "small-other.py").string()},
       both_marks},
      {"10k-line pair",
       {(dir / "large-source.py").string(), (dir / "large-other.py").string()},
       both_marks},
      {"100k-line pair, change 90% down",
       {(dir / "100k-source.txt").string(), (dir / "100k-other.txt").string()},
       both_tints},
      {"1M-line pair, change 90% down",
       {(dir / "1m-source.txt").string(), (dir / "1m-other.txt").string()},
       both_tints},
  };

  std::vector<std::vector<Sample>> samples(cases.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      auto sample = measure(app, cases[i], screen);
      if (!sample) {
        std::fprintf(stderr, "%s: the window was not painted\n", cases[i].name.c_str());
        return 1;
      }
      samples[i].push_back(*sample);
    }
  }

  auto column = [](const std::vector<Sample>& list, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : list) values.push_back(s.*field);
    return median(values);
  };
  double baseline = column(samples[0], &Sample::seconds);
  std::printf(
      "| case | launch to painted (ms) | vs baseline | peak RSS, window process (MiB) "
      "| peak RSS, all processes (MiB) |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    double seconds = column(samples[i], &Sample::seconds);
    std::printf("| %s | %.0f | %.2fx | %.0f | %.0f |\n", cases[i].name.c_str(), seconds * 1000,
                seconds / baseline, column(samples[i], &Sample::ui_peak_mib),
                column(samples[i], &Sample::all_peak_mib));
  }
  std::printf("\nmedians of %d rounds\n", rounds);
  return 0;
}
