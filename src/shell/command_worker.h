// Runs the page's commands on a thread of their own, so that the window's thread never waits
// for a diff, and hands the answers back on the window's thread in the order of the calls.
//
// The window's thread (the owner) submits each call, its arguments already read, with a
// resolve function. The worker thread runs the calls whose command runs on the command thread,
// one at a time, in call order. When a reply is ready the worker calls `wake`; the owner then
// calls `deliver_ready` on its own thread, which resolves every call whose reply is ready and
// whose earlier calls are all resolved, and runs a call whose command runs on the window's
// thread once every call before it is resolved. So replies reach the page one per call and in
// call order, whatever thread made them; a call answered early waits for the calls before it.
//
// A call of a command declared "newest wins" makes the older calls of the same command
// worthless: a waiting one is answered at once with SUPERSEDED_MESSAGE without being run, and a
// running one has its cancel flag set and is answered with the same error when it returns. Only
// the newest call of such a command runs to its end.
//
// Thread rules: the constructor, `submit`, `deliver_ready` and the destructor run on the owner's
// thread, and resolve functions are called only there (from `deliver_ready`). `wake` is called
// on the worker thread or inside `submit`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/command_reply.h"
#include "shell/command_table.h"

namespace twinpane::shell {

class CommandWorker {
 public:
  using Resolve = std::function<void(CommandReply)>;

  explicit CommandWorker(std::function<void()> wake);
  // Cancels the running call, drops the others without resolving them, and joins the thread.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // A call of `command` (null for a name no entry declares), ready to run or already answered.
  // The call's texts are made whole where it runs, so on the worker thread for a command of the
  // command thread; a call whose texts cannot be made whole answers RESEND_TEXTS_MESSAGE.
  void submit(const Command* command, Prepared prepared, Resolve resolve);

  // Resolves, in call order, the calls whose replies are ready and have no unresolved call
  // before them, running on the way those that run on the owner's thread.
  void deliver_ready();

 private:
  struct Call {
    const Command* command = nullptr;
    std::unique_ptr<PreparedCall> prepared;
    Resolve resolve;
    std::atomic<bool> cancel{false};
    bool started = false;
    std::optional<CommandReply> reply;

    bool on_window_thread() const {
      return command != nullptr && command->decl.runs_on == RunsOn::WindowThread;
    }
  };

  void run();
  // Runs a call to its reply, texts made whole first.
  static CommandReply answer(Call& call);
  // The first call of the command thread that is neither answered nor running, or null. Needs
  // `mutex_`.
  Call* next_to_run();

  std::function<void()> wake_;

  std::mutex mutex_;
  std::condition_variable work_;
  // Every call not yet resolved, in call order. Only the owner's thread adds or removes entries;
  // the worker only fills in the one it runs.
  std::deque<std::unique_ptr<Call>> calls_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace twinpane::shell
