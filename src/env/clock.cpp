/*
 * Measures elapsed time from the platform's tick count and packs date texts into 16 bits.
 * StartTimer stores the start that ElapsedTicks subtracts from the present count; ElapsedSeconds
 * and ElapsedText build on that difference. Date texts lose their separators first, then their
 * fields are read by position.
 */
#include "env/clock.h"

#include <algorithm>
#include <limits>

#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::env {

namespace {

std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string TwoDigits(std::int32_t v) {
  return v < 10 ? "0" + support::LongText(v) : support::LongText(v);
}

int NumberAt(const std::string& s, std::size_t pos, std::size_t len) {
  std::int16_t n = 0;
  // substr throws for a start beyond the end, so a short text stops here and its missing field
  // counts as 0.
  if (pos >= s.size()) return 0;
  return support::StrToInt(s.substr(pos, len), n) ? n : 0;
}

}  // namespace

std::int32_t SecondsToTicks(std::int32_t seconds) {
  return Saturate(static_cast<std::int64_t>(seconds) * 1675 / 92);
}

std::int32_t TicksToSeconds(std::int32_t ticks) {
  // Adding 9, about half a second, undoes the truncation in SecondsToTicks: 60 seconds become 1092
  // ticks, which would give 59 without it and give 60 with it.
  return Saturate((static_cast<std::int64_t>(ticks) + 9) * 92 / 1675);
}

void StartTimer(ElapsedTimer& timer, std::int32_t seconds) {
  std::int32_t ticks = SecondsToTicks(seconds);
  if (ticks > kTicksPerDay) ticks = kTicksPerDay;
  timer.start = platform::TickCount();
  // The limit is not wrapped at midnight, so it can exceed kTicksPerDay.
  timer.limit = Saturate(static_cast<std::int64_t>(timer.start) + ticks);
}

std::int32_t ElapsedTicks(const ElapsedTimer& timer) {
  std::int64_t now = platform::TickCount();
  if (now >= timer.start) return Saturate(now - timer.start);
  return Saturate(now + kTicksPerDay - timer.start);  // midnight has passed
}

std::int32_t ElapsedSeconds(const ElapsedTimer& timer) {
  return TicksToSeconds(ElapsedTicks(timer));
}

std::string ElapsedText(const ElapsedTimer& timer) {
  std::int32_t s = ElapsedSeconds(timer);
  return TwoDigits(s / 60) + ":" + TwoDigits(s % 60);
}

std::uint16_t PackedDate(const std::string& text, int current_year) {
  std::string s = support::RemoveChar(support::RemoveChar(text, '-'), '/');
  // Positions are fixed, so month and day need two digits each: "12/31/95" becomes "123195".
  int month = NumberAt(s, 0, 2);
  int day = NumberAt(s, 2, 2);
  int year = NumberAt(s, 4, 4);
  if (year < 1900) year += current_year / 100 * 100;
  // Out-of-range fields are kept to their bits rather than spilling into the
  // neighbouring ones.
  return static_cast<std::uint16_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                    (day & 0x1F));
}

std::uint16_t PackedDate(const std::string& text) {
  std::uint16_t date = 0, time = 0;
  platform::DosNow(date, time);
  return PackedDate(text, 1980 + (date >> 9));
}

}  // namespace tavo::env
