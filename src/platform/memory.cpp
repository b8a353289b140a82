#include "platform/memory.h"

#include <atomic>

namespace tavo::platform {

namespace {

// A full conventional memory: the host has far more, but the buffers of the
// system are sized for this figure.
constexpr std::int64_t kHostLargestBlock = 655360;

std::atomic<std::int64_t> g_set_figure{-1};

}  // namespace

std::int64_t LargestFreeBlock() {
  std::int64_t set = g_set_figure.load(std::memory_order_relaxed);
  return set >= 0 ? set : kHostLargestBlock;
}

std::int64_t FreeMemory() { return LargestFreeBlock(); }

void SetLargestFreeBlock(std::int64_t bytes) {
  g_set_figure.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
}

}  // namespace tavo::platform
