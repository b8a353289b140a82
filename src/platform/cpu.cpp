/*
 * Counts the cores in the affinity mask, with a floor of 1 because hardware_concurrency may answer
 * 0.
 */
#include "platform/cpu.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tavo::platform {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1u, static_cast<unsigned>(CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tavo::platform
