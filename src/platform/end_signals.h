// The signals that end a program from outside: SIGHUP (the terminal went
// away), SIGTERM, and SIGINT (Ctrl-C where it is no key). They are ways out
// like the program's own: what is held is written, work and temporary files
// are removed, the terminal is given back, and then the process ends by that
// signal (its default action), as the shell expects.
//
// Two ways to get there:
//  - While a full-screen program runs (DeferEndSignals), a signal is only
//    noted. The console's key and time operations then end the run
//    (EndRequested with the signal): the program unwinds through its own ways
//    out (the item in hand finished, held packets written, the exit chain),
//    and EndBySignal finishes the job.
//  - Otherwise, and at a second signal while the first is still being dealt
//    with, the handler itself removes the registered paths, gives the
//    terminal back and ends the process at once.
//
// The registry: any file or directory that must not outlive such an end is
// registered while it exists, whatever its name. Removal is safe inside a
// signal handler (the paths are kept in fixed slots).
#pragma once

#include <functional>
#include <string>

namespace tavo::platform {

// Installs the handlers (once per process). A signal the process was started
// to ignore stays ignored.
void InstallEndSignals();

// The signal that is waiting to end the program, or 0.
int PendingEndSignal();

// Removes what is registered, writes nothing more, and ends the process by
// `sig` (its default action).
[[noreturn]] void EndBySignal(int sig);

// Within its life, the signals are noted rather than acted on at once; the
// one noted (PendingEndSignal) is the owner's to end by, with EndBySignal,
// once its run is over.
class DeferEndSignals {
 public:
  DeferEndSignals();
  ~DeferEndSignals();
  DeferEndSignals(const DeferEndSignals&) = delete;
  DeferEndSignals& operator=(const DeferEndSignals&) = delete;

 private:
  bool previous_;
};

// A host path removed on an end by signal while the object lives (a file is
// unlinked, a directory removed once it is empty, after the files). Move-only.
// When the fixed slots are all taken the path is simply not registered.
class RemovalOnSignal {
 public:
  enum class Kind { kFile, kDirectory };
  RemovalOnSignal() = default;
  explicit RemovalOnSignal(const std::string& host_path, Kind kind = Kind::kFile);
  ~RemovalOnSignal() { Release(); }
  RemovalOnSignal(RemovalOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemovalOnSignal& operator=(RemovalOnSignal&& other) noexcept;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  // Registers another path in place of the one held (none for "").
  void Reset(const std::string& host_path = "", Kind kind = Kind::kFile);
  bool Registered() const { return slot_ >= 0; }

 private:
  void Release();
  int slot_ = -1;
};

// Held state written before an end by signal while the object lives: EndBySignal
// runs the step (in the program's own context, never inside a handler).
class FlushOnSignal {
 public:
  explicit FlushOnSignal(std::function<void()> step);
  ~FlushOnSignal();
  FlushOnSignal(const FlushOnSignal&) = delete;
  FlushOnSignal& operator=(const FlushOnSignal&) = delete;

 private:
  int id_;
};

// Removes every registered path now (also what a handler runs).
void RemoveRegisteredPaths() noexcept;

// "SIGHUP", "SIGTERM", "SIGINT" or "signal N".
std::string EndSignalName(int sig);

}  // namespace tavo::platform
