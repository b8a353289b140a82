#include "platform/end_signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/terminal_backend.h"

namespace tavo::platform {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT};

// A registered path. State: 0 free, 1 being filled, then the kind + 2.
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kFileSlot = 2;
constexpr int kDirectorySlot = 3;
constexpr int kSlots = 64;
// Constant-initialized (the path too), so that the 256 KB of slots stay in
// untouched zero pages until a path is registered: a start-up loop setting
// each slot's state cost a page fault per slot in every run of a program.
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
constinit Slot g_slots[kSlots];

std::atomic<int> g_pending{0};
std::atomic<bool> g_deferring{false};

std::mutex g_flush_mutex;
std::map<int, std::function<void()>> g_flushes;
int g_next_flush = 0;

void OnEndSignal(int sig) {
  // The first signal while a run defers them is left to the run.
  int none = 0;
  if (g_deferring.load() && g_pending.compare_exchange_strong(none, sig)) return;
  RemoveRegisteredPaths();
  EmergencyRestoreTerminal();
  // Raised again with the default action, the signal ends the process once
  // this handler returns (it is blocked until then).
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int Claim(const std::string& host_path, RemovalOnSignal::Kind kind) {
  if (host_path.empty() || host_path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, host_path.c_str(), host_path.size() + 1);
    g_slots[i].state.store(kind == RemovalOnSignal::Kind::kFile ? kFileSlot : kDirectorySlot,
                           std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

void InstallEndSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kEndSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Waits (poll, sleep) still end early; reads and writes of files go on.
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
  }
}

int PendingEndSignal() { return g_pending.load(); }

void EndBySignal(int sig) {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard<std::mutex> lock(g_flush_mutex);
    for (const auto& [id, step] : g_flushes) steps.push_back(step);
  }
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      // What can be written is; the end goes on.
    }
  }
  RemoveRegisteredPaths();
  EmergencyRestoreTerminal();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

DeferEndSignals::DeferEndSignals() : previous_(g_deferring.exchange(true)) {}

DeferEndSignals::~DeferEndSignals() { g_deferring.store(previous_); }

RemovalOnSignal::RemovalOnSignal(const std::string& host_path, Kind kind)
    : slot_(Claim(host_path, kind)) {}

RemovalOnSignal& RemovalOnSignal::operator=(RemovalOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemovalOnSignal::Reset(const std::string& host_path, Kind kind) {
  Release();
  slot_ = Claim(host_path, kind);
}

void RemovalOnSignal::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

FlushOnSignal::FlushOnSignal(std::function<void()> step) {
  std::lock_guard<std::mutex> lock(g_flush_mutex);
  id_ = g_next_flush++;
  g_flushes.emplace(id_, std::move(step));
}

FlushOnSignal::~FlushOnSignal() {
  std::lock_guard<std::mutex> lock(g_flush_mutex);
  g_flushes.erase(id_);
}

void RemoveRegisteredPaths() noexcept {
  // Files first, then the directories (deepest first, by repeating).
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kFileSlot) ::unlink(slot.path);
  }
  for (int pass = 0; pass < 4; ++pass) {
    for (Slot& slot : g_slots) {
      if (slot.state.load(std::memory_order_acquire) == kDirectorySlot) ::rmdir(slot.path);
    }
  }
}

std::string EndSignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace tavo::platform
