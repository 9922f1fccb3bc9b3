/*
 * Compares two folders on a background thread and reads single pairs of files for the panes. A run
 * collects its rows as JSON and hands them to the event sink in batches, each followed by a
 * progress event with the file count so far; a run that was not stopped ends with one marked done.
 * Starting a run first stops and joins the one before, so the events of two runs do not mix.
 * Loading a pair reads both sides before it changes either pane.
 */
#include "main/folder_commands.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "langscope/langscope.h"
#include "main/command_handler.h"
#include "main/folder_compare.h"
#include "main/startup.h"
#include "shell/protocol_commands.h"

namespace twinpane {
namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

// Null keeps a count that was not made apart from a count of 0.
Json optional_count(const std::optional<size_t>& count) {
  return count ? Json(*count) : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json row_json(const FolderRow& row) {
  return {{"path", row.path},
          {"status", status_name(row.status)},
          {"binary", row.binary},
          {"added", optional_count(row.added)},
          {"removed", optional_count(row.removed)},
          {"language", optional_text(row.language)},
          {"error", optional_text(row.error)}};
}

// Paths and texts need not be UTF-8; the page gets U+FFFD where they are not.
CommandReply json_reply(const Json& answer) {
  return CommandReply::json(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// One side of load_pair: read as load_file reads, or null where the side has no such file.
std::variant<Json, std::string> read_side(const std::string& root, const std::string& relative) {
  // Refuses an empty path, a leading slash and steps such as "..", so "../x" fails here before any
  // file is opened.
  auto found = find_in_folder(root, relative);
  if (auto* refused = std::get_if<std::string>(&found)) return std::move(*refused);
  const FolderEntry& entry = std::get<FolderEntry>(found);
  switch (entry.kind) {
    case FolderEntry::Kind::Absent:
      return Json(nullptr);
    case FolderEntry::Kind::Folder:
      return langscope::io_error_from_errno(EISDIR).message;
    case FolderEntry::Kind::Special:
      return std::string(NOT_A_REGULAR_FILE);
    case FolderEntry::Kind::LinkText:
      // A link that does not lead to a regular file is shown as its target's text, with no
      // language detection.
      return Json{{"path", entry.path}, {"text", entry.link_target}, {"language", nullptr}};
    case FolderEntry::Kind::File:
      break;
  }
  auto read = read_text_file(entry.path);
  if (auto* error = std::get_if<ReadError>(&read)) return std::move(error->description);
  // Still needed by the language detection below, so the text is moved out only when the answer is
  // built.
  std::string& text = std::get<std::string>(read);
  auto language = detect_language(entry.path, text);
  if (auto* error = std::get_if<std::string>(&language)) return std::move(*error);
  const auto& named = std::get<std::optional<std::string>>(language);
  return Json{{"path", entry.path}, {"text", std::move(text)}, {"language", optional_text(named)}};
}

CommandReply load_pair(ComparedFiles& files, const ComparedFolders& folders,
                       const protocol::LoadPair& args) {
  // Both sides are read before either is shown: an error on the second leaves both panes with the
  // files they had.
  auto source = read_side(folders.source, args.path);
  if (auto* error = std::get_if<std::string>(&source)) return CommandReply::error(*error);
  auto other = read_side(folders.other, args.path);
  if (auto* error = std::get_if<std::string>(&other)) return CommandReply::error(*error);
  Json& source_side = std::get<Json>(source);
  Json& other_side = std::get<Json>(other);
  // One missing side is normal for a file found in one folder only; with both missing there is
  // nothing to show, so the panes stay unchanged.
  if (source_side.is_null() && other_side.is_null()) {
    return CommandReply::error(langscope::io_error_from_errno(ENOENT).message);
  }
  // The panes show these files now: a save writes their line ends and never over either.
  const auto show = [&files](Side side, const Json& read) {
    if (read.is_null()) {
      files.show(side, "", "");
    } else {
      files.show(side, read["path"].get_ref<const std::string&>(),
                 read["text"].get_ref<const std::string&>());
    }
  };
  // Has to run before the answer is built, which moves the two JSON values away.
  show(Side::Source, source_side);
  show(Side::Other, other_side);
  return json_reply(
      {{"path", args.path}, {"source", std::move(source_side)}, {"other", std::move(other_side)}});
}

}  // namespace

// The lock is held while the old thread is joined, so calls from several threads take turns. The
// sink must not call start or stop: the run would then be waiting for itself.
std::uint64_t FolderRuns::start(const ComparedFolders& folders, diff::Whitespace whitespace) {
  const std::lock_guard lock(mutex_);
  stop_locked();
  const std::uint64_t run = ++runs_;
  // The folders and the whitespace mode are captured by value, as the thread outlives this call.
  thread_ = std::thread([this, run, folders, whitespace] {
    using Clock = std::chrono::steady_clock;
    Json rows = Json::array();
    size_t files = 0;
    Clock::time_point sent = Clock::now();
    const auto send = [&](bool done) {
      if (!rows.empty()) {
        sink_(protocol::events::FOLDER_ROWS, {{"run", run}, {"rows", std::move(rows)}});
        // A moved-from value has no promised content, so the batch is made a fresh array before
        // more rows are added.
        rows = Json::array();
      }
      // Sent even when no rows are held, so a run over two empty folders still reports 0 files and
      // done.
      sink_(protocol::events::FOLDER_PROGRESS, {{"run", run}, {"files", files}, {"done", done}});
      sent = Clock::now();
    };
    FolderCompareOptions options;
    options.whitespace = whitespace;
    try {
      // The callback is entered by one thread at a time, under a lock inside compare_folders, so
      // the rows, the count and the time need no lock here.
      compare_folders(folders.source, folders.other, options, cancel_, [&](FolderRow&& row) {
        rows.push_back(row_json(row));
        ++files;
        // With the last batch 30 ms ago the row is held; at 50 ms or more it goes out with the
        // others held.
        if (Clock::now() - sent >= FOLDER_ROWS_INTERVAL) send(false);
      });
    } catch (const std::bad_alloc&) {
      // Out of memory while listing: the page is told the run is over with what was found; a
      // file too large to read is a row of its own.
    }
    // A stopped run's last rows are older news than the next run's.
    if (!cancel_.load()) send(true);
  });
  return run;
}

void FolderRuns::stop() {
  const std::lock_guard lock(mutex_);
  stop_locked();
}

void FolderRuns::stop_locked() {
  // The flag is cleared only after the join: earlier, the old run could miss the stop; not at all,
  // the next run would start out cancelled. Without a thread, as before the first run, this does
  // nothing.
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
  cancel_.store(false);
}

std::vector<shell::Command> folder_commands(FolderRuns& runs, ComparedFiles& files,
                                            const StartupRecordHolder& startup) {
  using protocol::CompareFolders;
  using protocol::LoadPair;
  // Both commands need the folders start-up was given.
  const auto folders = [&startup]() -> const ComparedFolders* {
    // Looked up at each command, so the table can be built before start-up has stored its record.
    const InitialSetup* record = startup.get();
    return record != nullptr && record->folders ? &*record->folders : nullptr;
  };
  const auto no_folders = [](std::string_view command) {
    return CommandReply::error(std::string(command) +
                               ": no folders to compare; twinpane was started without two folders");
  };
  return {
      shell::make_command<CompareFolders>(
          CompareFolders::DECL,
          [&runs, folders, no_folders](const CompareFolders& args, const std::atomic<bool>&) {
            const ComparedFolders* compared = folders();
            if (compared == nullptr) return no_folders(CompareFolders::DECL.name);
            auto whitespace = whitespace_argument(CompareFolders::DECL.name,
                                                  CompareFolders::WHITESPACE, args.whitespace);
            // Checked before the start, so a bad whitespace argument leaves a run in progress
            // alone.
            if (auto* error = std::get_if<CommandReply>(&whitespace)) return std::move(*error);
            // The thread is already working when this returns, so its first events can go out
            // before the answer; both carry the run number.
            const std::uint64_t run = runs.start(*compared, std::get<diff::Whitespace>(whitespace));
            return json_reply(
                {{"run", run}, {"source", compared->source}, {"other", compared->other}});
          }),
      shell::make_command<LoadPair>(
          LoadPair::DECL,
          [&files, folders, no_folders](const LoadPair& args, const std::atomic<bool>&) {
            const ComparedFolders* compared = folders();
            if (compared == nullptr) return no_folders(LoadPair::DECL.name);
            return load_pair(files, *compared, args);
          }),
  };
}

}  // namespace twinpane
