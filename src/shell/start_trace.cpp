#include "shell/start_trace.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace twinpane::shell {
namespace {

bool trace_on = false;
// The process's start on the boot clock, and the same moment on the wall clock (for the page,
// whose clocks are the wall clock's).
double start_boot_ms = 0;
double start_wall_ms = 0;

double now_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The kernel's start time of this process (field 22 of /proc/self/stat, in clock ticks since
// boot on the boot clock), so that the trace counts the loading of the shared libraries and
// their constructors, which run before main; in whole ticks (10 ms where there are 100 a
// second), which shifts every line alike. Without it, the time main was entered.
double process_start_boot_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name in parentheses may hold spaces; the fields are counted after it.
  const auto close = text.rfind(')');
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (close == std::string::npos || ticks_per_second <= 0) return now_ms(CLOCK_BOOTTIME);
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the name; the start time is field 22.
  for (int index = 3; index < 22 && fields >> field; ++index) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return now_ms(CLOCK_BOOTTIME);
  return static_cast<double>(ticks) * 1e3 / static_cast<double>(ticks_per_second);
}

}  // namespace

void start_trace(bool on) {
  trace_on = on;
  if (!on) return;
  start_boot_ms = process_start_boot_ms();
  start_wall_ms = now_ms(CLOCK_REALTIME) - (now_ms(CLOCK_BOOTTIME) - start_boot_ms);
}

bool tracing() {
  return trace_on;
}

void trace(std::string_view milestone) {
  if (!trace_on) return;
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", now_ms(CLOCK_BOOTTIME) - start_boot_ms);
  // One write per line, so that lines from two threads never mix.
  const std::string line = "trace: " + std::string(time) + " " + std::string(milestone) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string traced_entry_uri(std::string_view uri) {
  if (!trace_on) return std::string(uri);
  char start[32];
  std::snprintf(start, sizeof start, "%.1f", start_wall_ms);
  return std::string(uri) + "?trace=" + start;
}

}  // namespace twinpane::shell
