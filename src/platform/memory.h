// Memory figures: the size of the largest free heap block, from which the
// system sizes its buffers. Tests may set the figure.
#pragma once

#include <cstdint>

namespace tavo::platform {

// The largest block the heap can give, in bytes, unless a test has set the
// figure: the memory the host still has available (the kernel's estimate),
// less where the process's control group or its own resource limits (address
// space, data) allow less. The host's figure is read again after 50 ms or
// when one of those limits has changed; in between the same figure is given.
std::int64_t LargestFreeBlock();

// All free heap memory together. The host has no fragmentation to speak of, so
// this is the same figure as LargestFreeBlock.
std::int64_t FreeMemory();

// For a process that ends soon after its work: heap memory freed stays with
// the process for reuse until it ends, instead of being handed back to the
// host as it is freed. Handing back the heap of each worker thread costs the
// thread that frees it a system call and the host's page work, where nothing
// else runs beside it (at the end of a run, after the workers); the exit
// hands everything back at once.
void KeepFreedMemory();

// Sets the figure for tests; a negative value restores the host's figure.
void SetLargestFreeBlock(std::int64_t bytes);

}  // namespace tavo::platform
