// A few threads that run one function side by side and end together.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tavo::platform {

// Starts up to N threads running one body, and joins them on every way out.
//
// - Start(count, body) starts at most `count` threads, each running
//   body(index) with index 0, 1, ... in the order started, and returns how
//   many started. A thread the host cannot start (std::system_error from
//   std::thread) ends the starting there: the work is left to the threads
//   that did start, or to the caller when none did. What is left, and
//   whether a partial start is used at all, is the caller's choice.
// - Stop() sets the stop flag that the bodies poll (stop_flag(), or
//   Stopping()), then calls `wake` (given to Start), so that a body that
//   waits on something else than the flag sees it.
// - Join() stops and waits for every thread; the destructor joins, so an
//   exception that leaves the owner's scope does not leave a thread running.
//   An exception that leaves a body ends the program, as with std::thread.
//
// A Workers object is started once and used by the thread that owns it; the
// bodies touch only the stop flag.
class Workers {
 public:
  Workers() = default;
  ~Workers() { Join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned Start(unsigned count, std::function<void(unsigned)> body,
                 std::function<void()> wake = {});
  void Stop();
  void Join();

  bool Stopping() const { return stop_.load(); }
  const std::atomic<bool>& stop_flag() const { return stop_; }
  unsigned started() const { return static_cast<unsigned>(threads_.size()); }

 private:
  std::vector<std::thread> threads_;
  std::function<void()> wake_;
  std::atomic<bool> stop_{false};
};

// For tests: from now on, only `starts` more threads may start through
// Workers in this process; those beyond fail as a start the host refuses
// does. A negative count lifts the limit.
void LimitWorkerStartsForTest(int starts);

}  // namespace tavo::platform
