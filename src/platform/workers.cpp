// Worker threads: starting, stopping and joining them.
#include "platform/workers.h"

#include <system_error>
#include <utility>

namespace tavo::platform {

namespace {

std::atomic<int> starts_left{-1};  // for tests; negative: no limit

// Whether one more start may be tried (and counts it).
bool MayStart() {
  int left = starts_left.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (starts_left.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

}  // namespace

void LimitWorkerStartsForTest(int starts) { starts_left.store(starts < 0 ? -1 : starts); }

unsigned Workers::Start(unsigned count, std::function<void(unsigned)> body,
                        std::function<void()> wake) {
  wake_ = std::move(wake);
  threads_.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) {
      if (!MayStart()) break;
      threads_.emplace_back(body, i);
    }
  } catch (const std::system_error&) {
    // As many as could start.
  }
  return started();
}

void Workers::Stop() {
  stop_.store(true);
  if (wake_) wake_();
}

void Workers::Join() {
  if (threads_.empty()) return;
  Stop();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace tavo::platform
