/*
 * Answers tick queries from one process-wide source that can be replaced, and works from the
 * host's local time of day whenever the stored function is empty.
 */
#include "platform/ticks.h"

#include <ctime>
#include <utility>

namespace tavo::platform {

namespace {

std::function<std::int32_t()>& Source() {
  static std::function<std::int32_t()> source;
  return source;
}

// Ticks since local midnight from the real-time clock: 1675/92 per second.
std::int32_t HostTicks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  std::int64_t since_midnight_ms =
      (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
      now.tv_nsec / 1000000;
  std::int64_t ticks = since_midnight_ms * 1675 / (92 * 1000);
  // Ordinary days need the cap too: 23:59:59.999 is 86399999 ms and gives 1573043, so the last
  // fifth of a second stays at 1573039.
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;  // a leap second
  return static_cast<std::int32_t>(ticks);
}

}  // namespace

std::int32_t TickCount() {
  auto& source = Source();
  return source ? source() : HostTicks();
}

void SetTickSource(std::function<std::int32_t()> source) { Source() = std::move(source); }

}  // namespace tavo::platform
