// How many processors the program may run on.
#pragma once

namespace tavo::platform {

// The processors this process may be scheduled on (its affinity mask, so
// that `taskset` is respected), at least 1.
unsigned ProcessorCount();

// Whether the processor multiplies without carries (PCLMULQDQ, with SSE2).
// Taken from the C library's record of the processor's features, made when
// the program was loaded, rather than by asking the processor again: on a
// virtual machine each such question traps to the host, and the compiler's
// own feature check asks dozens of them at every start.
bool HasCarryLessMultiply();

}  // namespace tavo::platform
