#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace tavo::platform {
namespace {

TEST(ProcessorCount, IsTheAffinityMaskNotTheMachine) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(ProcessorCount(), static_cast<unsigned>(CPU_COUNT(&set)));
  EXPECT_LE(ProcessorCount(), std::max(1u, std::thread::hardware_concurrency()));

  // A child held to one core (as `taskset -c N` holds a program) counts one,
  // whatever the machine has.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(ProcessorCount() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The C library's record of the processor says what the processor itself
// says (a wrong feature named there would send the CRC down a path the
// processor cannot run, or never down the fast one).
TEST(HasCarryLessMultiply, AgreesWithTheProcessor) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(HasCarryLessMultiply(),
            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"));
#else
  EXPECT_FALSE(HasCarryLessMultiply());
#endif
}

}  // namespace
}  // namespace tavo::platform
