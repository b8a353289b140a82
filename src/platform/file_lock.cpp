#include "platform/file_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/end_signals.h"

namespace tavo::platform {

namespace {

// Holds back the signals that end a program while a companion changes hands
// (made and registered, or unregistered and removed), so that an end by
// signal neither leaves this process's companion behind nor removes one that
// is already another's.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

struct FileLock::Hold {
  std::string path;
  int fd = -1;
  // The companion goes too should a signal end the program at once: it is
  // this process's while it holds the lock.
  RemovalOnSignal removal;
  ~Hold() {
    const EndSignalsHeld held_back;
    removal.Reset();
    // The companion goes while it is still locked, and only when the name
    // still leads to it.
    struct stat by_fd;
    struct stat by_name;
    if (fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_name) == 0 &&
        by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino)
      unlink(path.c_str());
    close(fd);
  }
};

namespace {

// The locks this process holds, by companion path.
std::mutex registry_mutex;
std::map<std::string, std::weak_ptr<FileLock::Hold>>& Registry() {
  static std::map<std::string, std::weak_ptr<FileLock::Hold>> registry;
  return registry;
}

// The companion's path with its directory made canonical, so that the
// process finds a lock it holds whichever way the path was written.
std::string CanonicalCompanion(const std::string& companion) {
  const std::size_t slash = companion.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : companion.substr(0, slash);
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return companion;
  std::string path = real;
  std::free(real);
  if (path.back() != '/') path += '/';
  return path + (slash == std::string::npos ? companion : companion.substr(slash + 1));
}

enum class Try { kLocked, kBusy, kStale, kError };

// One try at the lock on the open companion: locked (and still the one the
// name leads to), held by another, let go and removed meanwhile (stale), or
// an error (errno).
Try TryLock(int fd, const std::string& companion) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Try::kBusy : Try::kError;
  }
  struct stat by_fd {
  }, by_name{};
  if (fstat(fd, &by_fd) == 0 && stat(companion.c_str(), &by_name) == 0 &&
      by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino)
    return Try::kLocked;
  return Try::kStale;
}

bool NoLocksHere(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

}  // namespace

FileLock::FileLock() = default;
FileLock::~FileLock() { Release(); }
FileLock::FileLock(FileLock&& other) noexcept = default;
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::move(other.held_);
    error_ = other.error_;
  }
  return *this;
}

std::string FileLock::CompanionOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + name + ".)lock(";
}

LockResult FileLock::Take(const std::string& target, const LockWait& wait) {
  return TakeCompanion(CompanionOf(target), wait);
}

void FileLock::Release() {
  if (!held_) return;
  std::lock_guard<std::mutex> guard(registry_mutex);
  const std::string path = held_->path;
  held_.reset();
  auto it = Registry().find(path);
  if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

LockResult FileLock::TakeCompanion(const std::string& written, const LockWait& wait) {
  Release();
  error_ = 0;
  const std::string companion = CanonicalCompanion(written);
  {
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto it = Registry().find(companion);
    if (it != Registry().end()) {
      if (std::shared_ptr<Hold> shared = it->second.lock()) {
        held_ = std::move(shared);
        return LockResult::kLocked;
      }
    }
  }
  // The lock got on `fd`: kept, and known to the process and to an end by
  // signal.
  auto Keep = [&](int fd) {
    auto held = std::make_shared<Hold>();
    held->path = companion;
    held->fd = fd;
    held->removal.Reset(companion);
    std::lock_guard<std::mutex> guard(registry_mutex);
    Registry()[companion] = held;
    held_ = std::move(held);
    return LockResult::kLocked;
  };
  // No lock to be had here: the companion stays with no one.
  auto Fail = [&](int fd) {
    error_ = errno;
    close(fd);
    if (!NoLocksHere(error_)) return LockResult::kFailed;
    unlink(companion.c_str());  // no process can hold it on this file system
    return LockResult::kUnsupported;
  };
  const auto started = std::chrono::steady_clock::now();
  bool noticed = false;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int fd = -1;
    {
      // Made (when missing), locked and registered in one step for a signal.
      const EndSignalsHeld held_back;
      fd = open(companion.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0) {
        error_ = errno;
        // A companion another user made, which this one may lock but not write.
        if (error_ == EACCES) fd = open(companion.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return LockResult::kFailed;
        error_ = 0;
      }
      switch (TryLock(fd, companion)) {
        case Try::kLocked: return Keep(fd);
        case Try::kStale: close(fd); continue;
        case Try::kBusy: break;
        case Try::kError: return Fail(fd);
      }
    }
    // Another process holds it: waited for with the signals let through, so
    // that Ctrl-C ends the wait.
    for (;;) {
      if (wait.cancelled && wait.cancelled()) {
        close(fd);
        return LockResult::kCancelled;
      }
      if (!noticed &&
          std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kLockNoticeMs)) {
        noticed = true;
        if (wait.notice) wait.notice();
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(10));
      const EndSignalsHeld held_back;
      const Try got = TryLock(fd, companion);
      if (got == Try::kBusy) continue;
      if (got == Try::kLocked) return Keep(fd);
      if (got == Try::kError) return Fail(fd);
      close(fd);  // kStale: the companion was let go and removed; again by name
      break;
    }
  }
}

}  // namespace tavo::platform
