// Elapsed time on the timer tick (1675/92 ticks a second, counted from local
// midnight and back to 0 after kTicksPerDay), and the packed dates of
// directory entries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ticks.h"

namespace tavo::env {

using platform::kTicksPerDay;

struct ElapsedTimer {
  std::int32_t start = 0;  // the tick count when the timer was started
  std::int32_t limit = 0;  // start plus the duration in ticks
};

// seconds * 1675 div 92 (saturated to the 32-bit range).
std::int32_t SecondsToTicks(std::int32_t seconds);
// (ticks + 9) * 92 div 1675: rounded to the nearest second.
std::int32_t TicksToSeconds(std::int32_t ticks);
// Starts the timer now, for at most one day.
void StartTimer(ElapsedTimer& timer, std::int32_t seconds);
// Ticks since the start; one midnight in between is allowed for.
std::int32_t ElapsedTicks(const ElapsedTimer& timer);
std::int32_t ElapsedSeconds(const ElapsedTimer& timer);
// Whole minutes (not reduced by hours) and seconds: "01:15", "100:00".
std::string ElapsedText(const ElapsedTimer& timer);

// A date text "MM/DD/YY", "MM-DD-YYYY" and the like as a packed date (bits
// 15-9 year - 1980, 8-5 month, 4-0 day). A year below 1900 is taken in the
// century of `current_year`.
std::uint16_t PackedDate(const std::string& text, int current_year);
// The same in the current year's century.
std::uint16_t PackedDate(const std::string& text);

}  // namespace tavo::env
