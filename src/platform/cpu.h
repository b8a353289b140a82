// How much of the machine this process may use for work of its own.
#pragma once

namespace tavo::platform {

// The cores this process may run on: its affinity mask (as `taskset` or a
// container's CPU set leaves it), which may be fewer than the machine has.
// Where the mask cannot be read, the machine's count; never less than 1.
unsigned UsableCores();

}  // namespace tavo::platform
