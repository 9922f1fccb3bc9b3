// Runs the page's commands on a thread of their own, so that the window's thread never waits
// for a diff, and hands the answers back on the window's thread in the order of the calls.
//
// The window's thread (the owner) submits each call with a resolve function. The worker thread
// runs the handler for one call at a time, in call order. When a reply is ready the worker calls
// `wake`; the owner then calls `deliver_ready` on its own thread, which resolves every call
// whose reply is ready and whose earlier calls are all resolved. So replies reach the page one
// per call and in call order, whatever thread made them; a call answered early waits for the
// calls before it.
//
// A call of a command that `superseded_by_newer` names makes the older calls of the same command
// worthless: a waiting one is answered at once with SUPERSEDED_MESSAGE without being run, and a
// running one has its cancel flag set and is answered with the same error when it returns. Only
// the newest call of such a command runs to its end.
//
// Thread rules: the constructor, `submit`, `deliver_ready` and the destructor run on the owner's
// thread, and resolve functions are called only there (from `deliver_ready`). The handler runs
// only on the worker thread. `wake` is called on the worker thread or inside `submit`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_reply.h"
#include "shell/sent_texts.h"

namespace twinpane::shell {

// Answers one command. `cancel` is set once nobody wants the answer any more; a handler may then
// return early with anything, since its reply is replaced.
using CommandHandler = std::function<CommandReply(
    std::string_view command, const nlohmann::ordered_json& args, const std::atomic<bool>& cancel)>;

class CommandWorker {
 public:
  using Resolve = std::function<void(CommandReply)>;

  CommandWorker(CommandHandler handler, std::function<bool(std::string_view)> superseded_by_newer,
                std::function<void()> wake);
  // Cancels the running call, drops the others without resolving them, and joins the thread.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Long texts sent apart from the arguments: each is made whole on the worker thread and put
  // into `args` (an object) under its name just before the call runs, so that the owner's thread
  // never copies them. A text that cannot be made whole answers the call with
  // RESEND_TEXTS_MESSAGE.
  using Texts = std::vector<std::pair<std::string, SentTextPtr>>;

  void submit(std::string command, nlohmann::ordered_json args, Resolve resolve, Texts texts = {});

  // Resolves, in call order, the calls whose replies are ready and have no unresolved call
  // before them.
  void deliver_ready();

 private:
  struct Call {
    std::string command;
    nlohmann::ordered_json args;
    Texts texts;
    Resolve resolve;
    std::atomic<bool> cancel{false};
    bool started = false;
    std::optional<CommandReply> reply;
  };

  void run();
  // Puts the call's texts into its arguments; the error reply when one cannot be made whole.
  static std::optional<CommandReply> complete_args(Call& call);
  // The first call that is neither answered nor running, or null. Needs `mutex_`.
  Call* next_to_run();

  CommandHandler handler_;
  std::function<bool(std::string_view)> superseded_by_newer_;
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
