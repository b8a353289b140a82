// The lock that writers of one file take turns by: shared within the process
// however the path is written, its companion gone once let go, and a wait for
// another process's lock that says so and can be ended.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/host_files.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileLock, IsTheProcesssWhicheverWayThePathIsWrittenAndLeavesNothing) {
  tavo::testing::TempFolder dir;
  fs::create_directories(dir / "sub");
  const std::string companion = dir.host(".P.TVO.)lock(");
  EXPECT_EQ(FileLock::CompanionOf(dir.host("P.TVO")), companion);
  {
    FileLock first;
    ASSERT_EQ(first.Take(dir.host("P.TVO")), LockResult::kLocked);
    EXPECT_TRUE(fs::exists(companion));
    FileLock second;  // a worker of the same process: no wait
    ASSERT_EQ(second.Take(dir.host("sub/../P.TVO")), LockResult::kLocked);
    first.Release();
    EXPECT_TRUE(fs::exists(companion));  // still held through `second`
  }
  EXPECT_FALSE(fs::exists(companion));
}

TEST(FileLock, AWaitForAnotherProcessSaysSoAndEndsWhenTold) {
  tavo::testing::TempFolder dir;
  const std::string companion = dir.host(".P.TVO.)lock(");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    // Another program holding the lock until it is ended.
    const int fd = open(companion.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  int notices = 0;
  const auto started = std::chrono::steady_clock::now();
  LockWait wait;
  wait.notice = [&] { ++notices; };
  wait.cancelled = [&] {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1300);
  };
  FileLock lock;
  EXPECT_EQ(lock.Take(dir.host("P.TVO"), wait), LockResult::kCancelled);
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(lock.Held());
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // The other program is gone without letting go by name: its companion is
  // taken over, and removed when let go.
  ASSERT_EQ(lock.Take(dir.host("P.TVO"), wait), LockResult::kLocked);
  lock.Release();
  EXPECT_FALSE(fs::exists(companion));
}

}  // namespace
}  // namespace tavo::platform
