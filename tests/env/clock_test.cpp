/*
 * Checks the tick clock, the elapsed timer built on it and the packing of dates, without waiting
 * for real time. The fixture's tick source returns the field `now`, so a test sets it, starts a
 * timer, then changes it to let time pass. The date test needs no fixture.
 */
#include "env/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tavo::env {
namespace {

// Puts a tick source of the test's own in place for one test.
class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSource([this] { return now; });
  }
  // The source captures a pointer to this fixture, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override { platform::SetTickSource({}); }
  std::int32_t now = 0;
};

TEST_F(Clock, TicksAndSeconds) {
  struct Case {
    std::int32_t ticks, seconds;
  } cases[] = {{0, 0}, {8, 0}, {9, 0}, {10, 1}, {18, 1}, {90, 5}, {1573040, 86400}};
  for (const auto& c : cases) EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks;
  EXPECT_EQ(SecondsToTicks(1), 18);
  EXPECT_EQ(SecondsToTicks(60), 1092);
  EXPECT_EQ(SecondsToTicks(86400), 1573043);
  EXPECT_EQ(SecondsToTicks(2147483647), 2147483647);  // saturated, not wrapped
}

// A count below the start means midnight has passed, and a day of 1573040 ticks makes up for it:
// 50 + 1573040 - 1573000 = 90. A count equal to the start is 0, not a whole day.
TEST_F(Clock, TimerAcrossMidnight) {
  now = 1573000;
  ElapsedTimer t;
  StartTimer(t, 10);
  now = 50;
  EXPECT_EQ(ElapsedTicks(t), 90);
  EXPECT_EQ(ElapsedText(t), "00:05");
  now = 1573000;
  EXPECT_EQ(ElapsedTicks(t), 0);
}

TEST_F(Clock, LimitIsAtMostOneDay) {
  now = 1000;
  ElapsedTimer t;
  StartTimer(t, 100000);
  EXPECT_EQ(t.start, 1000);
  EXPECT_EQ(t.limit, 1000 + 1573040);
  StartTimer(t, 2147483647);  // how the installer starts its timer
  EXPECT_EQ(t.limit, 1000 + 1573040);
  StartTimer(t, 10);
  EXPECT_EQ(t.limit, 1000 + 182);
}

TEST_F(Clock, ElapsedText) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  } cases[] = {{0, "00:00"},     {75, "01:15"}, {3599, "59:59"},
               {6000, "100:00"}, {9, "00:09"},  {600, "10:00"}};
  for (const auto& c : cases) {
    ElapsedTimer t;  // start 0; a tick count that reads back as exactly c.seconds
    // Adding 91 rounds the division up: 75 seconds give 125716 / 92 = 1366 ticks.
    now = static_cast<std::int32_t>((static_cast<std::int64_t>(c.seconds) * 1675 + 91) / 92);
    EXPECT_EQ(ElapsedSeconds(t), c.seconds);
    EXPECT_EQ(ElapsedText(t), c.text) << c.seconds;
  }
}

// The DOS date word, with the year counted from 1980: 11/27/1994 is 14 * 512 + 11 * 32 + 27 =
// 7547.
constexpr std::uint16_t Packed(int y, int m, int d) {
  return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}

TEST(PackedDate, TwoDigitYearsTakeTheCurrentCentury) {
  EXPECT_EQ(PackedDate("11/27/94", 1995), Packed(1994, 11, 27));
  EXPECT_EQ(PackedDate("11/27/94", 2026), Packed(2094, 11, 27));
  EXPECT_EQ(PackedDate("11-27-1994", 2026), Packed(1994, 11, 27));
  EXPECT_EQ(PackedDate("11-27-1994", 1995), Packed(1994, 11, 27));
  EXPECT_EQ(PackedDate("01/05/2000", 2026), Packed(2000, 1, 5));
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(PackedDate("11/27/94"), PackedDate("11/27/94", local.tm_year + 1900));
  // Fields that are not numbers count as 0.
  EXPECT_EQ(PackedDate("xx/27/1994", 2026), Packed(1994, 0, 27));
}

}  // namespace
}  // namespace tavo::env
