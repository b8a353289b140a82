// Memory figures: the size of the largest free heap block, from which the
// system sizes its buffers. Tests may set the figure.
#pragma once

#include <cstdint>

namespace tavo::platform {

// The largest block the heap can give, in bytes. On the host this is a fixed
// generous figure (655,360 bytes, a full conventional memory, less what the
// program holds) unless a test has set it.
std::int64_t LargestFreeBlock();

// All free heap memory together. The host has no fragmentation to speak of, so
// this is the same figure as LargestFreeBlock.
std::int64_t FreeMemory();

// Sets the figure for tests; a negative value restores the host's figure.
void SetLargestFreeBlock(std::int64_t bytes);

}  // namespace tavo::platform
