// Exclusive advisory locks, so that the processes that change one file take
// turns.
//
// A packet is replaced by a rename: a lock on its inode would be left on the
// old file, and the next writer would lock the new one beside it. The lock is
// therefore an flock on a companion beside the file, in the file's own
// directory: ".NAME.)lock(" for NAME. The holder removes the companion before
// it lets go; a waiter that then gets the lock of the removed companion sees
// that the name leads elsewhere and locks again by name. So a companion stays
// only behind a process that died holding it, and the next holder removes it.
//
// Only writers lock; readers never wait. Within one process the lock is the
// process's: a second Take of a file the process holds shares the lock (the
// installer holds a packet from its first read until a worker thread writes
// it). Where the file system has no locks at all (Take answers kUnsupported)
// nothing can make writers of other processes wait; on a network file system
// mounted without a lock service, the kernel keeps flock locks local to this
// machine, so processes here still take turns.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavo::platform {

// How a writer waits for a lock another process holds.
struct LockWait {
  // Called once when the wait has lasted kLockNoticeMs.
  std::function<void()> notice;
  // Asked while waiting; true ends the wait (kCancelled).
  std::function<bool()> cancelled;
};

inline constexpr int kLockNoticeMs = 1000;

enum class LockResult {
  kLocked,       // held until Release or destruction
  kUnsupported,  // the file system has no locks: nothing is held
  kCancelled,    // the wait was ended: nothing is held
  kFailed,       // the companion could not be made (the host's reason in error())
};

class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock of the host file `target` (a link already resolved by
  // the caller: the lock lies beside the file that changes), waiting while
  // another process holds it.
  LockResult Take(const std::string& target, const LockWait& wait = {});
  // Takes the lock whose companion is the host file `companion` itself.
  LockResult TakeCompanion(const std::string& companion, const LockWait& wait = {});
  void Release();
  bool Held() const { return held_ != nullptr; }
  // The host's errno behind kFailed or kUnsupported.
  int error() const { return error_; }

  // The companion of the host file `target`.
  static std::string CompanionOf(const std::string& target);

  // One lock the process holds, shared by the FileLocks that took it.
  struct Hold;

 private:
  std::shared_ptr<Hold> held_;
  int error_ = 0;
};

}  // namespace tavo::platform
