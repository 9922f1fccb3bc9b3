// Launch to painted, and memory once settled, of twinpane and a peer diff tool under the X server
// this runs in (start it with xvfb-run), the two taking turns in the same run so that both meet
// the same load. "Painted" is read off the screen alike for both: the colours each program gives
// a changed line on both sides are on screen (twinpane: the deleted and the added emphasis; the
// peer: its changed-line fill in its left and in its right pane). The pairs are numbered lines
// with one word changed every 100 lines, as bench/start_trace.py writes them.
//
// Also the empty window (no files) of twinpane and of an earlier build of it, painted once both
// pane headers are on screen, and the memory of each program 15 s after its start: PSS summed
// over the process and all its descendants, and each process's own.
//
// Usage: twinpane_peer_start_bench <twinpane> <peer> [rounds] [earlier twinpane] [memory rounds]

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
// The peer's fill of a changed line, the same on both sides.
constexpr uint32_t PEER_CHANGED_LINE = 0xBDDDFF;
// twinpane's pane headers lie below its toolbar (one row of 40 px, or two where an earlier build
// wrapped it at this width) and the page's padding, 32 px high.
constexpr int TOOLBAR_ROW = 40;
constexpr int HEADER_HEIGHT = 32;

void write_pair(const std::filesystem::path& source, const std::filesystem::path& other,
                int lines) {
  std::ofstream a(source);
  std::ofstream b(other);
  for (int i = 0; i < lines; ++i) {
    const std::string rest = "(total, " + std::to_string(i) + ")\n";
    a << "total = step" << rest;
    b << "total = " << (i % 100 == 50 ? "stage" : "step") << rest;
  }
}

using Painted = std::function<bool(X11Screen&, unsigned long, const WindowShot&)>;

bool twinpane_marks(X11Screen&, unsigned long, const WindowShot& shot) {
  return shot.count_near(DELETED_EMPHASIS, 0) > 0 && shot.count_near(ADDED_EMPHASIS, 0) > 0;
}

bool peer_marks(X11Screen& screen, unsigned long window, const WindowShot& shot) {
  const int w = shot.width;
  auto left = screen.shoot(window, 0, 0, w * 35 / 100, shot.height);
  auto right = screen.shoot(window, w * 55 / 100, 0, w * 35 / 100, shot.height);
  return left && right && left->count_near(PEER_CHANGED_LINE, 0) > 300 &&
         right->count_near(PEER_CHANGED_LINE, 0) > 300;
}

// Both pane headers on the themed page: a band below the toolbar's first row with the headers'
// controls in each half.
bool both_headers(X11Screen& screen, unsigned long window, const WindowShot& shot) {
  for (int top = TOOLBAR_ROW + 8; top <= 3 * TOOLBAR_ROW + 16; top += 8) {
    bool both = true;
    for (int left : {0, shot.width / 2}) {
      auto band = screen.shoot(window, left, top, shot.width / 2, HEADER_HEIGHT);
      both = both && band && band->dominant() == THEME_BACKGROUND &&
             band->count_near(CONTROL_FILL, 0) >= 500;
    }
    if (both) return true;
  }
  return false;
}

std::vector<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(entry.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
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

// A process's proportional set size, in MiB, and its name.
std::pair<std::string, double> pss(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return {name, std::atof(line.c_str() + 4) / 1024.0};
  }
  return {name, 0};
}

struct Run {
  std::string program;
  std::vector<std::string> files;
  Painted painted;
};

void end(int pid, std::optional<unsigned long> window, X11Screen& screen) {
  if (window) screen.close(*window);
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Its children go with it: each program starts in a session of its own.
  kill(-pid, SIGKILL);
  twinpane::testing::wait_process(pid);
}

int launch(const Run& run) {
  std::vector<std::string> argv{"setsid", run.program};
  argv.insert(argv.end(), run.files.begin(), run.files.end());
  return twinpane::testing::start_process(argv, "/dev/null", "/dev/null");
}

// Seconds from launch to painted, or none.
std::optional<double> time_to_painted(const Run& run, X11Screen& screen) {
  const auto started = Clock::now();
  const int pid = launch(run);
  std::optional<double> seconds;
  std::optional<unsigned long> window;
  while (Clock::now() - started < std::chrono::seconds(120)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    if ((window = screen.largest_window())) {
      auto shot = screen.shoot(*window);
      if (shot && run.painted(screen, *window, *shot)) {
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  end(pid, window, screen);
  return seconds;
}

// PSS 15 s after the start: the sum over the tree, and each process's own by name.
std::map<std::string, double> settled_memory(const Run& run, X11Screen& screen) {
  const int pid = launch(run);
  std::this_thread::sleep_for(std::chrono::seconds(15));
  std::map<std::string, double> memory;
  // setsid execs in place, so the program keeps the pid launched.
  for (int member : process_tree(pid)) {
    const auto [name, mib] = pss(member);
    memory[name] += mib;
    memory["all"] += mib;
  }
  end(pid, screen.largest_window(), screen);
  return memory;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double load_average() {
  std::ifstream load("/proc/loadavg");
  double one = 0;
  load >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <twinpane> <peer> [rounds] [earlier twinpane] [memory rounds]\n",
                 argv[0]);
    return 2;
  }
  const std::string app = argv[1];
  const std::string peer = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string earlier = argc > 4 ? argv[4] : "";
  const int memory_rounds = argc > 5 ? std::atoi(argv[5]) : 1;
  // twinpane opens at 800x600 in a config folder of its own; the peer keeps its settings there
  // too (XDG_CONFIG_HOME), so neither reads the user's.
  const twinpane::bench::OwnConfig config(std::pair{800, 600});
  X11Screen screen;
  if (!screen.connected()) {
    std::fprintf(stderr, "no X display; run under xvfb-run\n");
    return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / "twinpane-peer-start";
  std::filesystem::create_directories(dir);
  std::map<int, std::vector<std::string>> pairs;
  for (int lines : {200, 10'000, 100'000, 1'000'000}) {
    const auto source = dir / ("source-" + std::to_string(lines) + ".py");
    const auto other = dir / ("other-" + std::to_string(lines) + ".py");
    write_pair(source, other, lines);
    pairs[lines] = {source.string(), other.string()};
  }

  struct Case {
    std::string name;
    Run run;
  };
  std::vector<Case> cases = {
      {"twinpane, 200-line pair", {app, pairs[200], twinpane_marks}},
      {"peer, 200-line pair", {peer, pairs[200], peer_marks}},
      {"twinpane, 10k-line pair", {app, pairs[10'000], twinpane_marks}},
      {"peer, 10k-line pair", {peer, pairs[10'000], peer_marks}},
      {"twinpane, 1M-line pair", {app, pairs[1'000'000], twinpane_marks}},
      {"twinpane, no files", {app, {}, both_headers}},
  };
  if (!earlier.empty())
    cases.push_back({"earlier twinpane, no files", {earlier, {}, both_headers}});

  std::vector<double> loads{load_average()};
  std::vector<std::vector<double>> times(cases.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto seconds = time_to_painted(cases[i].run, screen);
      if (!seconds) {
        std::fprintf(stderr, "%s: not painted\n", cases[i].name.c_str());
        return 1;
      }
      times[i].push_back(*seconds);
    }
    loads.push_back(load_average());
  }
  std::printf("%d rounds; load average %.1f to %.1f\n\n", rounds,
              *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  std::printf("| case | launch to painted, median (ms) | runs (ms) |\n|---|---:|---|\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string runs;
    for (double t : times[i]) runs += (runs.empty() ? "" : ", ") + std::to_string(int(t * 1000));
    std::printf("| %s | %.0f | %s |\n", cases[i].name.c_str(), median(times[i]) * 1000,
                runs.c_str());
  }

  if (memory_rounds <= 0) return 0;
  std::vector<Case> memory_cases = {
      {"twinpane, 10k-line pair", {app, pairs[10'000], twinpane_marks}},
      {"peer, 10k-line pair", {peer, pairs[10'000], peer_marks}},
      {"twinpane, 100k-line pair", {app, pairs[100'000], twinpane_marks}},
      {"peer, 100k-line pair", {peer, pairs[100'000], peer_marks}},
  };
  if (!earlier.empty()) {
    memory_cases.push_back({"earlier twinpane, 10k-line pair", {earlier, pairs[10'000], {}}});
    memory_cases.push_back({"earlier twinpane, 100k-line pair", {earlier, pairs[100'000], {}}});
  }
  std::printf("\nPSS 15 s after the start, medians of %d (MiB)\n\n", memory_rounds);
  std::vector<std::vector<std::map<std::string, double>>> memory(memory_cases.size());
  for (int round = 0; round < memory_rounds; ++round) {
    for (size_t i = 0; i < memory_cases.size(); ++i) {
      memory[i].push_back(settled_memory(memory_cases[i].run, screen));
    }
  }
  std::printf("| case | all processes | each process |\n|---|---:|---|\n");
  for (size_t i = 0; i < memory_cases.size(); ++i) {
    std::map<std::string, std::vector<double>> by_name;
    for (const auto& sample : memory[i]) {
      for (const auto& [name, mib] : sample) by_name[name].push_back(mib);
    }
    std::string each;
    for (const auto& [name, values] : by_name) {
      if (name == "all") continue;
      char cell[96];
      std::snprintf(cell, sizeof cell, "%s%s %.0f", each.empty() ? "" : ", ", name.c_str(),
                    median(values));
      each += cell;
    }
    std::printf("| %s | %.0f | %s |\n", memory_cases[i].name.c_str(), median(by_name["all"]),
                each.c_str());
  }
  return 0;
}
