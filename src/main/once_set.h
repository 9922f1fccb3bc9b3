// A value stored at most once, by start-up, and then only read, on the main thread and the command
// thread alike.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace twinpane {

// Reads never wait: before the value is stored they see nothing, afterwards they see it whole
// (the store publishes it with release ordering). Storing a second value breaks start-up's
// contract and ends the process with "Unexpected error". A value announced with `expect` is
// being made on another thread while the window opens; `await` then waits for it.
template <class T>
class OnceSet {
 public:
  OnceSet() = default;
  OnceSet(const OnceSet&) = delete;
  OnceSet& operator=(const OnceSet&) = delete;

  // Safe from any thread; call once.
  void set(T value) {
    if (claimed_.exchange(true)) {
      std::fputs("Unexpected error\n", stderr);
      std::abort();
    }
    value_.emplace(std::move(value));
    {
      const std::lock_guard lock(mutex_);
      ready_.store(true, std::memory_order_release);
    }
    stored_.notify_all();
  }

  // Safe from any thread; call before any reader may `await`.
  void expect() { expected_.store(true, std::memory_order_release); }

  // Safe from any thread: the value, waiting for it while it is expected and not yet stored;
  // otherwise as `get`.
  const T* await() const {
    if (expected_.load(std::memory_order_acquire) && !ready_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      stored_.wait(lock, [this] { return ready_.load(std::memory_order_acquire); });
    }
    return get();
  }

  // Safe from any thread; null until the value is stored.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> expected_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable stored_;
  std::optional<T> value_;
};

}  // namespace twinpane
