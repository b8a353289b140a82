/*
 * Raises a real divide error and a real stack overflow, with volatile values that the compiler
 * must load at run time.
 */
#include "common/processor_faults.h"

#if defined(__clang__)
#define TAVO_OPAQUE __attribute__((noinline))
#else
#define TAVO_OPAQUE __attribute__((noipa))
#endif

namespace tavo::testing {
namespace {

volatile int g_zero = 0;
volatile int g_depth_limit = 1 << 30;

}  // namespace

TAVO_OPAQUE __attribute__((no_sanitize("integer-divide-by-zero"))) int Divide(int a) {
  return a / g_zero;
}

TAVO_OPAQUE int Recurse(int depth) {
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return 0;
  // The addition after the call rules out a tail call, which could become a loop.
  return Recurse(depth + 1) + frame[(depth + 1) % 512];
}

}  // namespace tavo::testing
