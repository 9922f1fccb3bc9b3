// A value stored at most once, by start-up, and then only read, on the main thread and the command
// thread alike.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace twinpane {

// Reads never wait: before the value is stored they see nothing, afterwards they see it whole
// (the store publishes it with release ordering). Storing a second value breaks start-up's
// contract and ends the process with "Unexpected error".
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
    ready_.store(true, std::memory_order_release);
  }

  // Safe from any thread; null until the value is stored.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace twinpane
