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

// For a process that ends soon after its work, done on several threads: the
// heap takes memory from the host in large steps (each thread's heap starts
// with 4 MB: growing it a few pages at a time stops every thread of the
// process while the host changes its mappings, and the threads then queue
// for it), and the memory freed stays with the process for reuse until it
// ends, instead of being handed back as it is freed (handing back the heap of
// each worker costs the thread that frees it a system call and the host's
// page work at the end of a run, where nothing runs beside it; the exit hands
// everything back at once).
void UseHeapForOneRun();

// Sets the figure for tests; a negative value restores the host's figure.
void SetLargestFreeBlock(std::int64_t bytes);

}  // namespace tavo::platform
