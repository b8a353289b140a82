// How many processors the program may run on.
#pragma once

namespace tavo::platform {

// The processors this process may be scheduled on (its affinity mask, so
// that `taskset` is respected), at least 1.
unsigned ProcessorCount();

}  // namespace tavo::platform
