// The folder view's side of the core: the runs that compare the two folders start-up was given,
// and the page's commands over them (protocol.json):
// - "compare_folders": starts a run (stopping the one before) and answers {run, source, other}
//   at once; the run's rows reach the page as the events folder_rows and folder_progress;
// - "load_pair": reads the files at one row's path into both panes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "diff/whitespace.h"
#include "main/compared_files.h"
#include "main/startup_record.h"
#include "shell/command_table.h"

namespace twinpane {

// Rows found are held this long at most before they go out together: one event per row would
// cost the page a message for each of a hundred thousand files.
inline constexpr auto FOLDER_ROWS_INTERVAL = std::chrono::milliseconds(50);

// The comparison of two folders on a thread of its own, one run at a time.
//
// Thread rule: `start` and `stop` are safe from any thread (the command thread starts runs); the
// sink is called on the run's thread, never after `stop` or the destructor has returned.
class FolderRuns {
 public:
  // Told each event of a run: its name (protocol.json's folder_rows or folder_progress) and data.
  using EventSink = std::function<void(std::string_view name, nlohmann::ordered_json data)>;

  explicit FolderRuns(EventSink sink) : sink_(std::move(sink)) {}
  // Stops the run and waits for its thread.
  ~FolderRuns() { stop(); }
  FolderRuns(const FolderRuns&) = delete;
  FolderRuns& operator=(const FolderRuns&) = delete;

  // Stops the run before, if any, and starts the next, whose number (from 1) it answers.
  std::uint64_t start(const ComparedFolders& folders, diff::Whitespace whitespace);
  // Stops the run, if any, and waits for its thread; its last rows are not sent.
  void stop();

 private:
  void stop_locked();

  EventSink sink_;
  std::mutex mutex_;
  std::uint64_t runs_ = 0;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

// The two commands over `runs` and `files`, comparing the folders of the record in `startup`;
// both run on the command thread. load_pair shows what it read in `files`, as load_file does.
// Everything given must outlive the table.
std::vector<shell::Command> folder_commands(FolderRuns& runs, ComparedFiles& files,
                                            const StartupRecordHolder& startup = CLI_ARGS);

}  // namespace twinpane
