// The folder view's commands: compare_folders with the events of its runs, and load_pair.
#include "main/folder_commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/protocol.h"

namespace twinpane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The events a run sends, as the page would get them, and a way to wait for a run's end.
class Events {
 public:
  // The returned function holds `this`, so the object must outlive the FolderRuns that was given
  // it. Events come from a run's own thread, which is why the list is filled under the mutex.
  FolderRuns::EventSink sink() {
    return [this](std::string_view name, Json data) {
      const std::lock_guard lock(mutex_);
      events_.push_back({{"name", name}, {"data", std::move(data)}});
      changed_.notify_all();
    };
  }
  // Every event once run `run` has sent its last progress.
  std::vector<Json> until_done(std::uint64_t run) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before any waiting, so a run that ended before this call is seen at
    // once. The 30 seconds only bound a run that hangs.
    const bool done = changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const Json& event : events_) {
        // The name is tested first, so "done" is looked up only in progress events; a const lookup
        // of a key that is absent is not allowed.
        if (event["name"] == protocol::events::FOLDER_PROGRESS && event["data"]["run"] == run &&
            event["data"]["done"] == true)
          return true;
      }
      return false;
    });
    // An EXPECT, since an ASSERT cannot return from a function with a value. The events so far are
    // still returned, copied while the lock is held.
    EXPECT_TRUE(done) << "run " << run << " never finished";
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

// Two small trees, `old` and `new`, in a fresh temporary folder for each test, with the commands
// built over them. Run numbers therefore start at 1 in every test.
class FolderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "twinpane-folder-commands-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in `pattern`, so the string is the path
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    write("old/same.txt", "same\n");
    write("new/same.txt", "same\n");
    // The second line differs only in its spaces: one line added and one removed when compared
    // exactly, none of either when white space is ignored.
    write("old/sub/changed.py", "a = 1\r\nb = 2\r\n");
    write("new/sub/changed.py", "a = 1\r\nb  =  2\r\n");
    write("old/gone.txt", "x\n");
    write("new/added.txt", "y\n");
    // The byte e9 followed by a line feed is not valid UTF-8, which makes this file binary to a
    // run and unreadable to load_pair.
    write("new/latin1.txt", "caf\xe9\n");
    write("secret.txt", "outside\n");
    // A link's target is resolved from the link's own folder, so this leads to secret.txt beside
    // `old` and `new`, outside both trees.
    fs::create_symlink("../secret.txt", dir_ / "new" / "linked.txt");
    InitialSetup record;
    // commands_ was built from startup_ before SetUp ran, so the folders have to be found when a
    // command is called, not when it is made.
    record.folders = ComparedFolders{(dir_ / "old").string(), (dir_ / "new").string()};
    startup_.set(std::move(record));
  }
  void TearDown() override {
    // Stopped first, so that no run is still reading the trees while they are deleted.
    runs_.stop();
    fs::remove_all(dir_);
  }

  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((dir_ / relative).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are written
    // before the next step.
    std::ofstream(dir_ / relative, std::ios::binary) << bytes;
  }

  shell::CommandReply call(std::string_view name, Json args) {
    return shell::run_command(commands_, name, std::move(args));
  }

  fs::path dir_;
  StartupRecordHolder startup_;
  Events events_;
  // Declared after events_ and so destroyed before it: the sink writes into events_ for as long as
  // a run can send.
  FolderRuns runs_{events_.sink()};
  ComparedFiles files_{nullptr, nullptr};
  std::vector<shell::Command> commands_ = folder_commands(runs_, files_, startup_);
};

// The rows of run `run` by path, and its progress events in order.
struct RunEvents {
  std::map<std::string, Json> rows;
  std::vector<Json> progress;
};

RunEvents of_run(const std::vector<Json>& events, std::uint64_t run) {
  RunEvents out;
  for (const Json& event : events) {
    // Events of several runs can be mixed in one list, so those of the others are dropped here.
    if (event["data"]["run"] != run) continue;
    if (event["name"] == protocol::events::FOLDER_ROWS) {
      // One event carries a batch of rows. A path sent twice would keep its last row and count
      // once.
      for (const Json& row : event["data"]["rows"]) out.rows[row["path"]] = row;
    } else {
      out.progress.push_back(event["data"]);
    }
  }
  return out;
}

TEST_F(FolderCommandsTest, ARunAnswersAtOnceAndSendsItsRowsThenItsEnd) {
  const shell::CommandReply answer = call("compare_folders", Json::object());
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(
      Json::parse(answer.text),
      (Json{{"run", 1}, {"source", (dir_ / "old").string()}, {"other", (dir_ / "new").string()}}));
  const RunEvents run = of_run(events_.until_done(1), 1);
  // The six are same.txt, sub/changed.py, gone.txt, added.txt, latin1.txt and linked.txt.
  EXPECT_EQ(run.rows.size(), 6u);
  // ordered_json compares keys in their order too, so this also fixes the order of a row's fields.
  EXPECT_EQ(run.rows.at("sub/changed.py"), (Json{{"path", "sub/changed.py"},
                                                 {"status", "modified"},
                                                 {"binary", false},
                                                 {"added", 1},
                                                 {"removed", 1},
                                                 {"language", "Python"},
                                                 {"error", nullptr}}));
  EXPECT_EQ(run.rows.at("same.txt")["status"], "identical");
  EXPECT_EQ(run.rows.at("gone.txt")["status"], "only_source");
  EXPECT_EQ(run.rows.at("added.txt")["status"], "only_other");
  EXPECT_EQ(run.rows.at("latin1.txt")["binary"], true);
  EXPECT_EQ(run.rows.at("latin1.txt")["added"], nullptr);
  // The counts of files compared only grow, and the last says done with all of them.
  ASSERT_FALSE(run.progress.empty());
  for (size_t i = 0; i + 1 < run.progress.size(); ++i) {
    EXPECT_EQ(run.progress[i]["done"], false);
    EXPECT_LE(run.progress[i]["files"], run.progress[i + 1]["files"]);
  }
  EXPECT_EQ(run.progress.back(), (Json{{"run", 1}, {"files", 6}, {"done", true}}));
}

TEST_F(FolderCommandsTest, EachRunHasItsNumberAndItsWhitespaceChoice) {
  ASSERT_TRUE(call("compare_folders", Json::object()).ok);
  // The first run is not waited for, so it may still be going when this one starts.
  const shell::CommandReply second = call("compare_folders", Json{{"whitespace", "all"}});
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(Json::parse(second.text)["run"], 2);
  const RunEvents run = of_run(events_.until_done(2), 2);
  // Equal but for white space: still modified, with nothing counted.
  EXPECT_EQ(run.rows.at("sub/changed.py")["status"], "modified");
  EXPECT_EQ(run.rows.at("sub/changed.py")["added"], 0);
  EXPECT_EQ(run.rows.at("sub/changed.py")["removed"], 0);
  EXPECT_EQ(run.progress.back()["files"], 6);

  const shell::CommandReply unknown = call("compare_folders", Json{{"whitespace", "some"}});
  EXPECT_EQ(unknown, shell::CommandReply::error(
                         "invalid args `whitespace` for command `compare_folders`: unknown "
                         "whitespace choice `some`; the choices are exact, eol, all"));
}

TEST_F(FolderCommandsTest, LoadPairReadsBothSidesAndTheFilesShowThem) {
  const shell::CommandReply both = call("load_pair", Json{{"path", "sub/changed.py"}});
  ASSERT_TRUE(both.ok) << both.text;
  const Json answer = Json::parse(both.text);
  EXPECT_EQ(answer["path"], "sub/changed.py");
  EXPECT_EQ(answer["source"], (Json{{"path", (dir_ / "old/sub/changed.py").string()},
                                    {"text", "a = 1\r\nb = 2\r\n"},
                                    {"language", "Python"}}));
  EXPECT_EQ(answer["other"]["text"], "a = 1\r\nb  =  2\r\n");
  EXPECT_EQ(files_.path(Side::Source), (dir_ / "old/sub/changed.py").string());

  // A side without the file is null, and its pane shows no file.
  const Json added = Json::parse(call("load_pair", Json{{"path", "added.txt"}}).text);
  EXPECT_EQ(added["source"], nullptr);
  EXPECT_EQ(added["other"]["text"], "y\n");
  // The call before had put sub/changed.py here, so the empty path shows that the pane was
  // cleared.
  EXPECT_EQ(files_.path(Side::Source), "");
  EXPECT_EQ(files_.path(Side::Other), (dir_ / "new/added.txt").string());

  // A link to a file is read through, wherever it points.
  EXPECT_EQ(Json::parse(call("load_pair", Json{{"path", "linked.txt"}}).text)["other"]["text"],
            "outside\n");
}

TEST_F(FolderCommandsTest, LoadPairFailsWithTheReadErrorOrARefusal) {
  struct Case {
    std::string path;
    std::string error;
  };
  // Both `../secret.txt` and `sub/../../secret.txt` lead to a file that exists, so their refusal
  // is about leaving the folder. A path absent from one side gives null, but nowhere.txt is absent
  // from both and is an error.
  const std::vector<Case> cases{
      {"latin1.txt", "stream did not contain valid UTF-8"},
      {"sub", "Is a directory (os error 21)"},
      {"nowhere.txt", "No such file or directory (os error 2)"},
      {"../secret.txt", "the path '../secret.txt' leaves its folder"},
      {"/etc/passwd", "the path '/etc/passwd' leaves its folder"},
      {"sub/../../secret.txt", "the path 'sub/../../secret.txt' leaves its folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("load_pair", Json{{"path", c.path}}), shell::CommandReply::error(c.error))
        << c.path;
  }
  // A failed load leaves the panes as they were.
  EXPECT_EQ(files_.path(Side::Source), "");
}

// Closing the window stops a run midway: the runs' destructor waits for the run's thread, and
// nothing is sent once it has returned.
TEST(FolderRuns, DestroyedMidRunTheyStopAndSendNothingMore) {
  // The process id keeps test processes running side by side out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("twinpane-runs-" + std::to_string(::getpid()));
  // Spreads 3000 differing pairs over 30 folders, to leave the run work to do when its first event
  // comes. For i = 31 the file is `1/31`, holding "a", 31 on one side and "b", 31 on the other.
  for (int i = 0; i < 3000; ++i) {
    fs::create_directories(dir / "old" / std::to_string(i % 30));
    fs::create_directories(dir / "new" / std::to_string(i % 30));
    std::ofstream(dir / "old" / std::to_string(i % 30) / std::to_string(i)) << "a\n" << i << "\n";
    std::ofstream(dir / "new" / std::to_string(i % 30) / std::to_string(i)) << "b\n" << i << "\n";
  }
  std::mutex mutex;
  std::condition_variable first_rows;
  bool rows_came = false;
  // Atomic because the sink reads it on the run's thread while this thread sets it.
  std::atomic<bool> destroyed{false};
  {
    FolderRuns runs([&](std::string_view, Json) {
      EXPECT_FALSE(destroyed.load()) << "an event after the runs were gone";
      const std::lock_guard lock(mutex);
      rows_came = true;
      first_rows.notify_all();
    });
    runs.start({(dir / "old").string(), (dir / "new").string()}, diff::Whitespace::Exact);
    // Declared after `runs`, so it is released before their destructor waits for the thread. Held
    // any longer, it would block a sink call that needs the mutex, and the two would wait for each
    // other.
    std::unique_lock lock(mutex);
    first_rows.wait(lock, [&] { return rows_came; });
  }
  // Set only once the destructor has returned, so an event sent after that would fail the check in
  // the sink.
  destroyed = true;
  fs::remove_all(dir);
}

TEST(FolderCommands, WithoutFoldersBothFailClearly) {
  StartupRecordHolder files_only;
  // The record is set but names no folders, as distinct from a record never set.
  files_only.set(InitialSetup{});
  FolderRuns runs([](std::string_view, Json) { ADD_FAILURE() << "no run, no event"; });
  ComparedFiles files(nullptr, nullptr);
  const std::vector<shell::Command> commands = folder_commands(runs, files, files_only);
  for (const std::string_view command : {"compare_folders", "load_pair"}) {
    // load_pair gets a path, so that the error can only come from the absent folders and not from
    // an absent argument.
    const Json args = command == "load_pair" ? Json{{"path", "a"}} : Json::object();
    EXPECT_EQ(shell::run_command(commands, command, args),
              shell::CommandReply::error(
                  std::string(command) +
                  ": no folders to compare; twinpane was started without two folders"));
  }
}

}  // namespace
}  // namespace twinpane
