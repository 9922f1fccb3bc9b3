/*
 * The owner's thread and the worker share one queue of calls under a mutex: the owner appends at
 * the back and removes at the front, while the worker writes replies in place. Entries are held by
 * pointer, so a call keeps its address as others come and go. The lock is released before a
 * command runs and before `wake_` or a resolve function is called, so a resolve function may
 * submit again.
 */
#include "shell/command_worker.h"

#include <utility>
#include <vector>

namespace twinpane::shell {

CommandWorker::CommandWorker(std::function<void()> wake)
    : wake_(std::move(wake)), thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& call : calls_) call->cancel.store(true, std::memory_order_relaxed);
  }
  work_.notify_all();
  // Joined outside the lock, which the worker must retake before it can see `stopping_`.
  thread_.join();
}

void CommandWorker::submit(const Command* command, Prepared prepared, Resolve resolve) {
  auto call = std::make_unique<Call>();
  call->command = command;
  call->resolve = std::move(resolve);
  if (auto* answered = std::get_if<CommandReply>(&prepared)) {
    call->reply = std::move(*answered);
  } else {
    call->prepared = std::move(std::get<std::unique_ptr<PreparedCall>>(prepared));
  }
  // Read before `call` is moved away. The worker never wakes the owner for such a call, so this
  // method must.
  const bool for_owner = call->reply || call->on_window_thread();
  bool answered_early = false;
  {
    std::lock_guard lock(mutex_);
    if (command != nullptr && command->decl.newest_wins) {
      for (const auto& older : calls_) {
        if (older->reply || older->command != command) continue;
        // With one call running and a second waiting, a third answers the second here but only
        // flags the first, which is still in use.
        if (older->started) {
          older->cancel.store(true, std::memory_order_relaxed);
        } else {
          older->reply = CommandReply::error(std::string(SUPERSEDED_MESSAGE));
          older->prepared.reset();
          answered_early = true;
        }
      }
    }
    calls_.push_back(std::move(call));
  }
  work_.notify_one();
  if (answered_early || for_owner) wake_();
}

void CommandWorker::deliver_ready() {
  while (true) {
    std::unique_ptr<Call> ready;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return;
      Call& front = *calls_.front();
      if (!front.reply && front.on_window_thread()) {
        // Every earlier call is resolved: its turn has come, on this thread.
        front.started = true;
      } else if (!front.reply) {
        return;
      }
    }
    Call& front = *calls_.front();
    if (!front.reply) front.reply = answer(front);
    {
      std::lock_guard lock(mutex_);
      ready = std::move(calls_.front());
      calls_.pop_front();
    }
    ready->resolve(std::move(*ready->reply));
  }
}

CommandReply CommandWorker::answer(Call& call) {
  std::unique_ptr<PreparedCall> prepared = std::move(call.prepared);
  if (!prepared->make_texts_whole()) return CommandReply::error(std::string(RESEND_TEXTS_MESSAGE));
  return prepared->run(call.cancel);
}

CommandWorker::Call* CommandWorker::next_to_run() {
  // Calls for the window's thread are passed over, so a later call may run before them; its reply
  // then waits in the queue.
  for (const auto& call : calls_) {
    if (!call->started && !call->reply && !call->on_window_thread()) return call.get();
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
    // The owner leaves a started call alone until it has a reply, and removes the call only
    // after that, so it is read here without the lock.
    lock.unlock();
    CommandReply reply = answer(*call);
    lock.lock();
    // `submit` sets the flag under this same lock, so a call superseded after its work finished
    // but before this point still answers with the error.
    call->reply = call->cancel.load(std::memory_order_relaxed)
                      ? CommandReply::error(std::string(SUPERSEDED_MESSAGE))
                      : std::move(reply);
    lock.unlock();
    wake_();
    lock.lock();
  }
}

}  // namespace twinpane::shell
