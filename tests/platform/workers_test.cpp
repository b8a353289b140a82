#include "platform/workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tavo::platform {
namespace {

// Lifts the limit on thread starts at the end of a test.
struct StartLimit {
  explicit StartLimit(int starts) { LimitWorkerStartsForTest(starts); }
  ~StartLimit() { LimitWorkerStartsForTest(-1); }
};

TEST(Workers, AFailedStartLeavesTheWorkToThoseThatStarted) {
  for (int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    StartLimit limit(allowed);
    std::vector<std::atomic<int>> ran(5);
    {
      Workers workers;
      EXPECT_EQ(workers.Start(5, [&](unsigned i) { ++ran[i]; }), static_cast<unsigned>(allowed));
      EXPECT_EQ(workers.started(), static_cast<unsigned>(allowed));
    }
    // Each started body ran once, under the index of its start; none beyond.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ran[i].load(), i < allowed ? 1 : 0) << i;
  }
}

// A signal that ends the program reaches the thread that looks for it, never a
// worker: every worker holds the end signals back, and the starter's own mask
// is as it was.
TEST(Workers, WorkersHoldTheEndSignalsBackAndTheStarterDoesNot) {
  std::vector<std::atomic<int>> held(3);
  {
    Workers workers;
    ASSERT_EQ(workers.Start(3,
                            [&](unsigned i) {
                              sigset_t mask;
                              pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                              held[i] = sigismember(&mask, SIGHUP) + sigismember(&mask, SIGTERM) +
                                        sigismember(&mask, SIGINT);
                            }),
              3u);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(held[i].load(), 3) << i;
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTERM), 0);
}

// Bodies that run until they are stopped: one polls the flag, the others
// wait on a condition only the wake call tells them of.
TEST(Workers, AnExceptionLeavingTheOwnerStopsWakesAndJoinsEveryWorker) {
  std::atomic<int> ended{0};
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
  EXPECT_THROW(
      {
        Workers workers;
        const unsigned started = workers.Start(
            3,
            [&](unsigned i) {
              if (i == 0) {
                while (!workers.Stopping()) std::this_thread::yield();
              } else {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return woken; });
              }
              ++ended;
            },
            [&] {
              {
                std::lock_guard<std::mutex> lock(mutex);
                woken = true;
              }
              cv.notify_all();
            });
        EXPECT_EQ(started, 3u);
        throw std::runtime_error("leaves the scope");
      },
      std::runtime_error);
  EXPECT_EQ(ended.load(), 3);
  EXPECT_TRUE(woken);
}

}  // namespace
}  // namespace tavo::platform
