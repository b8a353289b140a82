#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tavo::platform {
namespace {

// The process's address space now, in bytes.
std::int64_t AddressSpace() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(MemoryFigure, IsTheHostsMemory) {
  SetLargestFreeBlock(-1);
  struct sysinfo si {};
  ASSERT_EQ(::sysinfo(&si), 0);
  const std::int64_t figure = LargestFreeBlock();
  // Far beyond a conventional memory, never beyond the machine's.
  EXPECT_GT(figure, 64 * 1024 * 1024);
  EXPECT_LE(figure, static_cast<std::int64_t>(si.totalram) * si.mem_unit);
  EXPECT_GT(FreeMemory(), 64 * 1024 * 1024);  // the same figure, read again
}

TEST(MemoryFigure, TestsSetIt) {
  SetLargestFreeBlock(1000);
  EXPECT_EQ(LargestFreeBlock(), 1000);
  SetLargestFreeBlock(-1);
  EXPECT_GT(LargestFreeBlock(), 1000);
}

// A limit on the address space bounds the figure to what is left of it, at
// once: a figure read just before the limit was set is not given again.
TEST(MemoryFigure, FollowsTheProcessLimit) {
  SetLargestFreeBlock(-1);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    constexpr std::int64_t kRoom = 200 * 1024 * 1024;
    if (LargestFreeBlock() <= kRoom) ::_exit(3);  // the machine itself must have more
    const std::int64_t used = AddressSpace();
    struct rlimit limit {};
    limit.rlim_cur = static_cast<rlim_t>(used + kRoom);
    limit.rlim_max = RLIM_INFINITY;
    if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    limit.rlim_cur = static_cast<rlim_t>(used + kRoom);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const std::int64_t figure = LargestFreeBlock();
    // Reading the size above took heap that may have been given back since:
    // the figure may exceed the room by those few pages.
    constexpr std::int64_t kSlack = 1024 * 1024;
    ::_exit(figure > 0 && figure <= kRoom + kSlack ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavo::platform
