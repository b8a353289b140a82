#include "platform/processors.h"

#include <sched.h>
// The C library's header is written for C and GNU C++ (it uses _Bool), which
// clang's C++ does not take: there the compiler's own check stands in.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define TAVO_LIBC_CPU_FEATURES 1
#endif
#endif

#include <algorithm>
#include <thread>

namespace tavo::platform {

unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool HasCarryLessMultiply() {
#if defined(TAVO_LIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE2);
#elif defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

}  // namespace tavo::platform
