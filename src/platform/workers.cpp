// Worker threads: starting, stopping and joining them.
#include "platform/workers.h"

#include <pthread.h>

#include <csignal>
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

namespace {

// A signal that ends the program (SIGHUP, SIGTERM, SIGINT) is taken by the
// thread that started the workers, never by a worker: the program notices it
// at its next look at the keyboard or the clock, wherever the workers are.
// A thread starts with its starter's mask, so the signals are held back
// while the workers start.
class EndSignalsHeldBack {
 public:
  EndSignalsHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~EndSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndSignalsHeldBack(const EndSignalsHeldBack&) = delete;
  EndSignalsHeldBack& operator=(const EndSignalsHeldBack&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

unsigned Workers::Start(unsigned count, std::function<void(unsigned)> body,
                        std::function<void()> wake) {
  wake_ = std::move(wake);
  threads_.reserve(count);
  const EndSignalsHeldBack held_back;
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
