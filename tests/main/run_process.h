// Runs a program to its end and keeps what it wrote, for tests that check the real executable.
#pragma once

#include <string>
#include <vector>

namespace twinpane::testing {

struct ProcessResult {
  // The exit status, or 128 + the signal number when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Environment variables removed for the child, e.g. DISPLAY to run it without a display.
  std::vector<std::string> unset_env;
  // Working directory of the child; empty keeps the current one.
  std::string directory;
};

// Runs `argv` (argv[0] is looked up on PATH) and waits for it to end.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts `argv` without waiting, its standard output and error going to the two files. Answers
// the process id, or -1.
int start_process(const std::vector<std::string>& argv, const std::string& out_path,
                  const std::string& err_path);

// Waits for a process from start_process to end and answers its status as run_process does.
int wait_process(int pid);

}  // namespace twinpane::testing
