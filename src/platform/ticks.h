// The timer tick: a 32-bit count since local midnight at 1675/92 ticks per
// second, wrapping after 1,573,040 ticks. Tests put in a source of their own.
#pragma once

#include <cstdint>
#include <functional>

namespace tavo::platform {

inline constexpr std::int32_t kTicksPerDay = 1573040;

// The current tick count.
std::int32_t TickCount();

// Replaces the tick source (empty function: the host clock again).
void SetTickSource(std::function<std::int32_t()> source);

}  // namespace tavo::platform
