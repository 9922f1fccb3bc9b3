#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "diff/run_diff_line.h"

namespace twinpane {

// What the page asks for once at start: both file texts, their languages and their diff. Either
// every field is absent (no files were given) or the texts and the diff are all present.
struct InitialSetup {
  std::optional<std::string> source_language;
  std::optional<std::string> source_input;
  std::optional<std::string> other_input;
  std::optional<std::string> other_language;
  std::optional<diff::DiffResponse> initial_diff;

  bool operator==(const InitialSetup&) const = default;
};

// A record that is stored at most once and then only read. Reads never wait: before the record is
// stored they see nothing, afterwards they see it whole (the store publishes it with release
// ordering). Storing a second record breaks start-up's contract and ends the process with
// "Unexpected error".
class StartupRecordHolder {
 public:
  StartupRecordHolder() = default;
  StartupRecordHolder(const StartupRecordHolder&) = delete;
  StartupRecordHolder& operator=(const StartupRecordHolder&) = delete;

  // Safe from any thread; call once.
  void set(InitialSetup record);
  // Safe from any thread; null until the record is stored.
  const InitialSetup* get() const;

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::optional<InitialSetup> record_;
};

// The process-wide startup record, stored by the setup hook before any page command is served.
extern StartupRecordHolder CLI_ARGS;

}  // namespace twinpane
