// The command thread: replies in call order whatever overlaps, stale calls of a "newest wins"
// command skipped or cancelled, and calls of a window-thread command run by the owner in their
// turn. Nothing here sleeps: a command holds a call until the test lets it go, and the test
// waits on what the worker reports.
#include "shell/command_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace twinpane::shell {
namespace {

using Json = nlohmann::ordered_json;

// What the handler and the worker report, and calls the test holds inside the handler.
class Probe {
 public:
  // Runs on the worker thread: notes the call, waits while the test holds its id, and answers
  // the id with whether the call had been cancelled by then.
  CommandReply handle(const std::string& id, const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    started_.push_back(id);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_.contains(id); });
    cancelled_when_let_go_[id] = cancel.load();
    return CommandReply::json(Json{{"id", id}}.dump());
  }

  void hold(const std::string& id) {
    std::lock_guard lock(mutex_);
    held_.insert(id);
  }
  void release(const std::string& id) {
    std::lock_guard lock(mutex_);
    held_.erase(id);
    changed_.notify_all();
  }
  void wake() {
    std::lock_guard lock(mutex_);
    ++wakes_;
    changed_.notify_all();
  }
  void wait_until_started(const std::string& id) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return std::ranges::find(started_, id) != started_.end(); });
  }
  // Waits for a wake that came after the one last waited for.
  void wait_for_wake() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return wakes_ > seen_wakes_; });
    seen_wakes_ = wakes_;
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::map<std::string, bool> cancelled_when_let_go() {
    std::lock_guard lock(mutex_);
    return cancelled_when_let_go_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  std::vector<std::string> started_;
  std::map<std::string, bool> cancelled_when_let_go_;
  int wakes_ = 0;
  int seen_wakes_ = 0;
};

struct Resolved {
  std::string id;
  CommandReply reply;
};

struct IdArgs {
  std::string id;
  static constexpr auto fields() { return std::tuple{Field{"id", &IdArgs::id}}; }
};

constexpr CommandDecl DIFF{"diff_line", true, RunsOn::CommandThread};
constexpr CommandDecl PLAIN{"warn", false, RunsOn::CommandThread};
constexpr CommandDecl ON_WINDOW{"window", false, RunsOn::WindowThread};

CommandReply answered(const std::string& id) {
  return CommandReply::json(Json{{"id", id}}.dump());
}

// Submits one call of `command` with whole arguments.
void submit_call(CommandWorker& worker, const Command& command, Json args,
                 CommandWorker::Resolve resolve, CallArgs::Texts texts = {}) {
  CallArgs call{std::move(args), std::move(texts)};
  worker.submit(&command, command.prepare(call), std::move(resolve));
}

class CommandWorkerTest : public ::testing::Test {
 protected:
  CommandWorkerTest() {
    auto probe = [this](const IdArgs& args, const std::atomic<bool>& cancel) {
      return probe_.handle(args.id, cancel);
    };
    for (CommandDecl decl : {DIFF, PLAIN}) {
      commands_.push_back(make_command<IdArgs>(decl, probe));
    }
  }

  CommandWorker& worker() {
    if (!worker_) worker_.emplace([this] { probe_.wake(); });
    return *worker_;
  }

  void submit(const std::string& command, const std::string& id) {
    submit_call(worker(), *find_command(commands_, command), Json{{"id", id}},
                [this, id](CommandReply reply) {
                  resolved_.push_back({id, std::move(reply)});
                });
  }

  // Delivers until `count` calls are resolved.
  void deliver_until(size_t count) {
    worker().deliver_ready();
    while (resolved_.size() < count) {
      probe_.wait_for_wake();
      worker().deliver_ready();
    }
  }

  std::vector<std::string> resolved_ids() const {
    std::vector<std::string> ids;
    for (const Resolved& r : resolved_) ids.push_back(r.id);
    return ids;
  }

  Probe probe_;
  std::vector<Command> commands_;
  std::vector<Resolved> resolved_;
  std::optional<CommandWorker> worker_;
};

const CommandReply SUPERSEDED = CommandReply::error(std::string(SUPERSEDED_MESSAGE));

TEST_F(CommandWorkerTest, AnswersManyOverlappingCallsInCallOrder) {
  // Diffs and other calls interleaved, all submitted before any is delivered: whichever diffs
  // are skipped or finish in between, every call is answered once, in the order made, and the
  // last diff and every other call get their real answer.
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(i);
    submit(i % 3 == 0 ? "warn" : "diff_line", id);
    ids.push_back(id);
  }
  deliver_until(ids.size());
  EXPECT_EQ(resolved_ids(), ids);
  for (const Resolved& r : resolved_) {
    const int i = std::stoi(r.id);
    if (i % 3 == 0 || i == 299) {
      EXPECT_EQ(r.reply, answered(r.id)) << r.id;
    } else {
      EXPECT_TRUE(r.reply == answered(r.id) || r.reply == SUPERSEDED) << r.id;
    }
  }
}

TEST_F(CommandWorkerTest, ANewerDiffSkipsTheWaitingOneAndCancelsTheRunningOne) {
  probe_.hold("running");
  submit("diff_line", "running");
  probe_.wait_until_started("running");
  submit("warn", "between");
  submit("diff_line", "waiting");
  submit("diff_line", "newest");
  probe_.release("running");
  deliver_until(4);

  EXPECT_EQ(resolved_ids(), (std::vector<std::string>{"running", "between", "waiting", "newest"}));
  // The running diff saw its flag set and is answered with the error whatever it returned.
  EXPECT_EQ(resolved_[0].reply, SUPERSEDED);
  EXPECT_EQ(resolved_[1].reply, answered("between"));
  EXPECT_EQ(resolved_[2].reply, SUPERSEDED);
  EXPECT_EQ(resolved_[3].reply, answered("newest"));
  // The waiting one never ran; the running one found its flag set when it was let go, the
  // newest never.
  EXPECT_EQ(probe_.started(), (std::vector<std::string>{"running", "between", "newest"}));
  EXPECT_EQ(
      probe_.cancelled_when_let_go(),
      (std::map<std::string, bool>{{"running", true}, {"between", false}, {"newest", false}}));
}

TEST_F(CommandWorkerTest, AnEarlyAnswerWaitsForTheCallsBeforeIt) {
  // A skipped diff is answered at once, but not before the call ahead of it.
  probe_.hold("slow");
  submit("warn", "slow");
  probe_.wait_until_started("slow");
  submit("diff_line", "skipped");
  submit("diff_line", "newest");
  worker().deliver_ready();
  EXPECT_TRUE(resolved_.empty());
  probe_.release("slow");
  deliver_until(3);
  EXPECT_EQ(resolved_ids(), (std::vector<std::string>{"slow", "skipped", "newest"}));
  EXPECT_EQ(resolved_[1].reply, SUPERSEDED);
}

TEST_F(CommandWorkerTest, AWindowThreadCallRunsOnTheOwnersThreadInItsTurn) {
  // It waits for the call before it, then runs inside `deliver_ready`; the answers come in call
  // order.
  std::thread::id ran_on;
  const Command on_window =
      make_command<IdArgs>(ON_WINDOW, [&](const IdArgs& args, const std::atomic<bool>&) {
        ran_on = std::this_thread::get_id();
        return answered(args.id);
      });
  probe_.hold("first");
  submit("warn", "first");
  probe_.wait_until_started("first");
  submit_call(worker(), on_window, Json{{"id", "on-window"}}, [this](CommandReply reply) {
    resolved_.push_back({"on-window", std::move(reply)});
  });
  submit("warn", "after");
  worker().deliver_ready();
  EXPECT_TRUE(resolved_.empty());
  EXPECT_EQ(ran_on, std::thread::id());
  probe_.release("first");
  deliver_until(3);
  EXPECT_EQ(resolved_ids(), (std::vector<std::string>{"first", "on-window", "after"}));
  EXPECT_EQ(resolved_[1].reply, answered("on-window"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(CommandWorkerTest, AnsweredCallsAndUnknownCommandsTakeTheirTurn) {
  probe_.hold("slow");
  submit("warn", "slow");
  probe_.wait_until_started("slow");
  worker().submit(nullptr, CommandReply::error("command nope not found"),
                  [this](CommandReply reply) {
                    resolved_.push_back({"nope", std::move(reply)});
                  });
  worker().deliver_ready();
  EXPECT_TRUE(resolved_.empty());
  probe_.release("slow");
  deliver_until(2);
  EXPECT_EQ(resolved_ids(), (std::vector<std::string>{"slow", "nope"}));
  EXPECT_EQ(resolved_[1].reply, CommandReply::error("command nope not found"));
}

TEST_F(CommandWorkerTest, ClosingCancelsTheRunningCallAndAnswersNothing) {
  std::atomic<bool> started{false};
  std::atomic<bool> seen_cancel{false};
  {
    const Command long_diff =
        make_command<IdArgs>(DIFF, [&](const IdArgs&, const std::atomic<bool>& cancel) {
          started = true;
          started.notify_all();
          // A long diff: runs until it is told to stop.
          while (!cancel.load()) std::this_thread::yield();
          seen_cancel = true;
          return CommandReply::json("null");
        });
    CommandWorker worker([] {});
    auto never = [](CommandReply) { ADD_FAILURE() << "resolved"; };
    submit_call(worker, long_diff, Json{{"id", "a"}}, never);
    submit_call(worker, long_diff, Json{{"id", "b"}}, never);
    started.wait(false);
  }
  EXPECT_TRUE(seen_cancel);
}

// Texts sent apart from the arguments are made whole on the worker thread, just before the call
// runs; one that cannot be made whole answers its call with the request to resend, unrun.
TEST(CommandWorkerTexts, AreMadeWholeBeforeTheCallRuns) {
  struct TwoTexts {
    TextArg src;
    TextArg to_diff;
    static constexpr auto fields() {
      return std::tuple{Field{"src", &TwoTexts::src}, Field{"toDiff", &TwoTexts::to_diff}};
    }
  };
  std::vector<std::string> ran;
  std::vector<CommandReply> replies;
  std::atomic<int> ready{0};
  {
    const Command both =
        make_command<TwoTexts>(DIFF, [&](const TwoTexts& args, const std::atomic<bool>&) {
          ran.push_back(std::string(args.src.view()) + "|" + std::string(args.to_diff.view()));
          return CommandReply::json("null");
        });
    const Command other =
        make_command<TwoTexts>(PLAIN, [&](const TwoTexts&, const std::atomic<bool>&) {
          ran.push_back("must not run");
          return CommandReply::json("null");
        });
    CommandWorker worker([&] {
      ready.fetch_add(1);
      ready.notify_all();
    });
    auto whole = std::make_shared<const SentText>("a😀\r\nb");
    auto changed = std::make_shared<const SentText>(whole, 3, 3, "c");
    auto unfit = std::make_shared<const SentText>(whole, 2, 0, "");  // inside the emoji
    auto resolve = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
    submit_call(worker, both, Json{{"n", 1}}, resolve, {{"src", whole}, {"toDiff", changed}});
    submit_call(worker, other, Json{{"src", "short"}}, resolve, {{"toDiff", unfit}});
    while (replies.size() < 2) {
      ready.wait(0);
      ready.store(0);
      worker.deliver_ready();
    }
  }
  EXPECT_EQ(ran, std::vector<std::string>{"a😀\r\nb|a😀c\r\nb"});
  EXPECT_EQ(replies,
            (std::vector<CommandReply>{CommandReply::json("null"),
                                       CommandReply::error(std::string(RESEND_TEXTS_MESSAGE))}));
}

}  // namespace
}  // namespace twinpane::shell
