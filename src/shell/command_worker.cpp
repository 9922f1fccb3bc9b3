#include "shell/command_worker.h"

#include <utility>
#include <vector>

namespace twinpane::shell {

CommandWorker::CommandWorker(CommandHandler handler,
                             std::function<bool(std::string_view)> superseded_by_newer,
                             std::function<void()> wake)
    : handler_(std::move(handler)),
      superseded_by_newer_(std::move(superseded_by_newer)),
      wake_(std::move(wake)),
      thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& call : calls_) call->cancel.store(true, std::memory_order_relaxed);
  }
  work_.notify_all();
  thread_.join();
}

void CommandWorker::submit(std::string command, nlohmann::ordered_json args, Resolve resolve,
                           Texts texts) {
  auto call = std::make_unique<Call>();
  call->command = std::move(command);
  call->args = std::move(args);
  call->texts = std::move(texts);
  call->resolve = std::move(resolve);
  bool answered_early = false;
  {
    std::lock_guard lock(mutex_);
    if (superseded_by_newer_ && superseded_by_newer_(call->command)) {
      for (const auto& older : calls_) {
        if (older->reply || older->command != call->command) continue;
        if (older->started) {
          older->cancel.store(true, std::memory_order_relaxed);
        } else {
          older->reply = CommandReply::error(std::string(SUPERSEDED_MESSAGE));
          older->args = nullptr;
          older->texts.clear();
          answered_early = true;
        }
      }
    }
    calls_.push_back(std::move(call));
  }
  work_.notify_one();
  if (answered_early) wake_();
}

void CommandWorker::deliver_ready() {
  std::vector<std::unique_ptr<Call>> ready;
  {
    std::lock_guard lock(mutex_);
    while (!calls_.empty() && calls_.front()->reply) {
      ready.push_back(std::move(calls_.front()));
      calls_.pop_front();
    }
  }
  for (const auto& call : ready) call->resolve(std::move(*call->reply));
}

std::optional<CommandReply> CommandWorker::complete_args(Call& call) {
  Texts texts = std::move(call.texts);
  call.texts.clear();
  for (auto& [name, sent] : texts) {
    std::optional<std::string_view> whole = sent->text();
    if (!whole) return CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
    call.args[name] = std::string(*whole);
  }
  return std::nullopt;
}

CommandWorker::Call* CommandWorker::next_to_run() {
  for (const auto& call : calls_) {
    if (!call->started && !call->reply) return call.get();
  }
  return nullptr;
}

void CommandWorker::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    Call* call = nullptr;
    work_.wait(lock, [&] { return stopping_ || (call = next_to_run()) != nullptr; });
    if (stopping_) return;
    call->started = true;
    // The owner leaves a started call's command and arguments alone until it has a reply, and
    // removes the call only after that, so they are read here without the lock.
    lock.unlock();
    std::optional<CommandReply> refused = complete_args(*call);
    CommandReply reply =
        refused ? std::move(*refused) : handler_(call->command, call->args, call->cancel);
    call->args = nullptr;
    lock.lock();
    call->reply = call->cancel.load(std::memory_order_relaxed)
                      ? CommandReply::error(std::string(SUPERSEDED_MESSAGE))
                      : std::move(reply);
    lock.unlock();
    wake_();
    lock.lock();
  }
}

}  // namespace twinpane::shell
