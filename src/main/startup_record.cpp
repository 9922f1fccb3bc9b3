#include "main/startup_record.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace twinpane {

StartupRecordHolder CLI_ARGS;

void StartupRecordHolder::set(InitialSetup record) {
  if (claimed_.exchange(true)) {
    std::fputs("Unexpected error\n", stderr);
    std::abort();
  }
  record_.emplace(std::move(record));
  ready_.store(true, std::memory_order_release);
}

const InitialSetup* StartupRecordHolder::get() const {
  return ready_.load(std::memory_order_acquire) ? &*record_ : nullptr;
}

}  // namespace twinpane
