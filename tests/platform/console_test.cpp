#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/key_map.h"

namespace tavo::platform {
namespace {

struct ConsoleFixture : ::testing::Test {
  // The Console owns the backend through the unique_ptr; this raw pointer only looks at the
  // counters. It must stay declared before con, because members are initialised in order of
  // declaration and con takes its value.
  HeadlessBackend* backend = new HeadlessBackend();
  Console con{std::unique_ptr<ConsoleBackend>(backend)};

  std::string RowText(int row, int col, int len) {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(con.At({row, c}).ch);
    return s;
  }
};

TEST_F(ConsoleFixture, FlexTextSwitchesNestAndAreNotShown) {
  const std::uint8_t attrs[4] = {0x07, 0x1F, 0x2F, 0x3F};
  // Code 1 switches to attrs[1] and back, code 2 to attrs[2] and back to what was active before: a
  // 0x07, b 0x1F, c 0x2F, d 0x1F, e 0x07. The literals are split because "\x01b" would be read as
  // one longer hex escape.
  con.PutFlexText({3, 1}, attrs,
                  "a\x01"
                  "b\x02"
                  "c\x02"
                  "d\x01"
                  "e");
  EXPECT_EQ(RowText(3, 1, 5), "abcde");
  const std::uint8_t want[5] = {0x07, 0x1F, 0x2F, 0x1F, 0x07};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(con.At({3, 1 + i}).attr, want[i]) << i;
}

TEST_F(ConsoleFixture, PutTextRunsOnIntoNextRowAndStopsAtScreenEnd) {
  con.PutText({1, 79}, 0x1E, "xyz");
  EXPECT_EQ(RowText(1, 79, 2), "xy");
  EXPECT_EQ(con.At({2, 1}).ch, 'z');
  con.PutText({25, 79}, 0x1E, "1234");  // must not write past the last cell
  EXPECT_EQ(RowText(25, 79, 2), "12");
  // The two characters that did not fit are dropped, not wrapped round to the top row.
  EXPECT_EQ(con.At({1, 1}).ch, ' ');
}

TEST_F(ConsoleFixture, TeletypeWrapsScrollsAndRingsInsideWindow) {
  con.SetTextWindow(Rect{5, 11, 6, 15});  // 5 columns, 2 rows
  con.current_attr = 0x4F;
  con.WriteStdout("abcdefg\a\r\nXY");
  // "abcde" on row 5, "fg" on row 6; the line end scrolls: row 5 holds "fg",
  // row 6 "XY".
  EXPECT_EQ(RowText(5, 11, 5), "fg   ");
  EXPECT_EQ(RowText(6, 11, 5), "XY   ");
  EXPECT_EQ(con.At({6, 11}).attr, 0x4F);
  EXPECT_EQ(con.At({6, 15}).attr, 0x4F);  // scrolled-in blank row in current_attr
  EXPECT_EQ(con.At({5, 10}).ch, ' ');     // nothing outside the window
  EXPECT_EQ(con.At({5, 16}).ch, ' ');
  EXPECT_EQ(backend->bells, 1);
  // The cursor is counted from the window's corner: screen column 13 of row 6 is column 3 of row 2
  // here.
  EXPECT_EQ(con.CursorColumn(), 3);
  EXPECT_EQ(con.CursorRow(), 2);
}

TEST_F(ConsoleFixture, ImpossibleWindowIsIgnored) {
  // Only this window is valid. The three after it fail on one edge each: right 4 before left 5,
  // column 81, row 26.
  con.SetTextWindow(Rect{2, 2, 10, 10});
  con.SetTextWindow(Rect{1, 5, 3, 4});
  con.SetTextWindow(Rect{1, 1, 3, 81});
  con.SetTextWindow(Rect{1, 1, 26, 80});
  EXPECT_EQ(con.TextWindow().left, 2);
  EXPECT_EQ(con.TextWindow().bottom, 10);
}

TEST_F(ConsoleFixture, KeyBufferPeeksTakesAndPauses) {
  backend->PushKeys({'a', 0x011B});
  backend->PushPause(2);
  backend->PushKeys({'z'});
  KeyWord k = 0;
  ASSERT_TRUE(con.PeekKey(k));
  EXPECT_EQ(k, 'a');
  ASSERT_TRUE(con.TryReadKey(k));
  EXPECT_EQ(k, 'a');
  ASSERT_TRUE(con.TryReadKey(k));
  EXPECT_EQ(k, 0x011B);
  // Each call uses up one step of the pause of 2, so the third is the first to see 'z'.
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_TRUE(con.KeyWaiting());
  con.FlushKeys();
  EXPECT_FALSE(con.KeyWaiting());
  // A script pushed before a flush is not typed yet: it survives.
  backend->PushKeys({'q'});
  con.FlushKeys();
  EXPECT_TRUE(con.KeyWaiting());
  // The KeyWaiting call just before has brought 'q' in, so this flush does drop it.
  con.FlushKeys();
  EXPECT_THROW(con.YieldTime(), HeadlessOutOfKeys);
}

TEST_F(ConsoleFixture, BeepSequenceRingsOnceAndKeepsItsTime) {
  // Two bells in total fit one for each run of tones up to SpeakerOff: the sweep of 150 tones,
  // then 150 and 400 together.
  for (int hz = 1001; hz <= 1150; ++hz) con.SpeakerTone(hz);
  con.SpeakerOff();
  con.SpeakerTone(150);
  con.WaitMs(100);
  con.SpeakerTone(400);
  con.WaitMs(100);
  con.SpeakerOff();
  con.SpeakerTone(18);  // too low: nothing
  EXPECT_EQ(backend->bells, 2);
  EXPECT_EQ(backend->slept_ms, 200);
  EXPECT_EQ(con.SpeakerHz(), 0);
}

TEST_F(ConsoleFixture, PresentSendsOnlyWhenSomethingChanged) {
  con.Present();
  const int first = backend->presents;
  con.Present();
  EXPECT_EQ(backend->presents, first);
  con.PutText({1, 1}, 7, "x");
  con.Present();
  EXPECT_EQ(backend->presents, first + 1);
}

TEST(ConsoleFont, EightByEightFontNeedsTheRows) {
  auto* small = new HeadlessBackend(25);
  Console a{std::unique_ptr<ConsoleBackend>(small)};
  EXPECT_FALSE(a.SetFont8x8(true));
  EXPECT_EQ(a.Rows(), 25);

  auto* tall = new HeadlessBackend(25, 50);
  Console b{std::unique_ptr<ConsoleBackend>(tall)};
  ASSERT_TRUE(b.SetFont8x8(true));
  EXPECT_EQ(b.Rows(), 50);
  // Two bytes a cell: 80 * 50 * 2 = 8000. Cells below counts cells, so 80 * 25 = 2000.
  EXPECT_EQ(b.ScreenBytes(), 8000);
  EXPECT_EQ(b.TextWindow().bottom, 50);
  b.NormalCursor();
  EXPECT_EQ(b.CursorShape(), 0x0507);
  ASSERT_TRUE(b.SetFont8x8(false));
  EXPECT_EQ(b.Rows(), 25);
  EXPECT_EQ(b.Cells().size(), 2000u);
}

// A terminal made smaller than the 8x8 font's screen: one row short it still
// shows it; shorter, a program that allows the fall-back reads Esc for every
// key until it falls back to the rows a start would choose there.
TEST(ConsoleFont, ATerminalThatLosesTheRowsTurnsKeysIntoEscUntilTheFallBack) {
  const struct {
    int terminal_rows;
    bool allowed;
    bool lost;
    int rows_after;
  } cases[] = {
      {49, true, false, 50}, {45, true, true, 43}, {30, true, true, 25}, {30, false, false, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal_rows);
    auto* backend = new HeadlessBackend(25, 50);
    Console con{std::unique_ptr<ConsoleBackend>(backend)};
    ASSERT_TRUE(con.SetFont8x8(true));
    con.AllowRowsFallBack(c.allowed);
    backend->PushResize(c.terminal_rows);
    backend->PushKeys({0x1C0D, 'a'});
    KeyWord key = 0;
    for (const KeyWord want : {KeyWord{0x1C0D}, KeyWord{'a'}}) {
      ASSERT_TRUE(con.TryReadKey(key));
      EXPECT_EQ(key, c.lost ? kKeyEsc : want);
    }
    EXPECT_EQ(con.RowsLost(), c.lost);
    if (c.lost) {
      // Esc for as long as the program has not fallen back.
      EXPECT_TRUE(con.TryReadKey(key));
      con.FallBackRows();
      EXPECT_FALSE(con.RowsLost());
      EXPECT_FALSE(con.KeyWaiting());
    }
    EXPECT_EQ(con.Rows(), c.rows_after);
    EXPECT_EQ(con.Cells().size(), static_cast<std::size_t>(c.rows_after) * 80);
    EXPECT_EQ(con.Font8x8Active(), c.rows_after != 25);
  }
}

}  // namespace
}  // namespace tavo::platform
