/*
 * Feeds byte strings with ANSI escape sequences to the writer and checks the cells and attributes
 * they leave on a headless console. Cursor position and current attribute belong to the console
 * and carry over from one writer to the next, while a half-read sequence is kept in the writer
 * between calls to Write(). The text window is smaller than the screen, and the dots around it
 * show whether anything was written outside. Tests therefore clear the window first or place the
 * cursor themselves.
 */
#include "viewer/ansi_writer.h"

#include <gtest/gtest.h>

namespace tavo::viewer {
namespace {

using platform::Console;
using platform::HeadlessBackend;

// A 25-row console whose text window is the viewer's text area: rows 2 to 24.
class AnsiWriterTest : public ::testing::Test {
 protected:
  // Dots are written over the full screen before the window is set, so rows 1 and 25 keep them as
  // long as output stays inside. The window has 23 rows, and its row r is screen row r + 1.
  AnsiWriterTest() : con_(std::make_unique<HeadlessBackend>(25)) {
    for (int r = 1; r <= 25; ++r) con_.PutText({r, 1}, 0x07, std::string(80, '.'));
    con_.SetTextWindow(platform::Rect{2, 1, 24, 80});
    con_.current_attr = 0x0F;
  }
  // Row r of the window, trailing blanks cut.
  std::string Row(int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s.push_back(static_cast<char>(con_.At({r + 1, c}).ch));
    // On a blank row find_last_not_of() returns npos, and npos + 1 wraps to 0, which gives an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::uint8_t AttrAt(int r, int c) { return con_.At({r + 1, c}).attr; }
  // Uses a writer of its own; the sequence also takes the cursor home, so the next writer starts
  // at the top left.
  void Clear() {
    AnsiWriter w(con_);
    w.Write("\x1b[2J");
  }
  Console con_;
};

TEST_F(AnsiWriterTest, CursorPositionAndMovementStayInsideTheWindow) {
  struct Case {
    const char* name;
    const char* bytes;
    int row, col;  // where "*" lands, window-relative
  };
  // Positions are limited to 23 rows and 80 columns before the next movement counts: 99;200
  // becomes 23;80, and two back is column 78. In the 300 case the number is cut to 255 first and
  // then limited to row 23. Numbers beyond the tenth are dropped, but the sequence still works.
  const Case cases[] = {
      {"H row;col", "\x1b[5;10H*", 5, 10},
      {"f as H", "\x1b[3;4f*", 3, 4},
      {"H default home", "abc\x1b[H*", 1, 1},
      {"H row only", "\x1b[7H*", 7, 1},
      {"H empty row", "\x1b[;9H*", 1, 9},
      {"H clamps", "\x1b[99;200H\x1b[2D*", 23, 78},
      {"numbers cut at 255", "\x1b[300;2H*", 23, 2},
      {"A up", "\x1b[10;10H\x1b[3A*", 7, 10},
      {"A stops at top", "\x1b[2;10H\x1b[9A*", 1, 10},
      {"B down default 1", "\x1b[10;10H\x1b[B*", 11, 10},
      {"B stops at bottom", "\x1b[20;10H\x1b[9B*", 23, 10},
      {"C forward", "\x1b[4;10H\x1b[5C*", 4, 15},
      {"C stops at right", "\x1b[4;70H\x1b[50C*", 4, 80},
      {"D back", "\x1b[4;10H\x1b[4D*", 4, 6},
      {"D stops at left", "\x1b[4;10H\x1b[40D*", 4, 1},
      {"save and restore", "\x1b[6;6H\x1b[s\x1b[20;1Hxx\x1b[u*", 6, 6},
      {"more than 10 numbers", "\x1b[8;3;1;1;1;1;1;1;1;1;1;1;1H*", 8, 3},
      {"private marker ignored", "\x1b[?7h\x1b[2;2H*", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // A new writer for each case, so no saved position or unfinished sequence carries over.
    AnsiWriter w(con_);
    w.Write(c.bytes);
    EXPECT_EQ(con_.At({c.row + 1, c.col}).ch, '*');
    EXPECT_EQ(con_.At({1, 1}).ch, '.');  // outside the window: untouched
    EXPECT_EQ(con_.At({25, 80}).ch, '.');
  }
}

TEST_F(AnsiWriterTest, EraseDisplayAndLine) {
  // Puts ten letters on each of three rows and leaves the cursor on the "e" of the middle row, so
  // that text before, under and after it can be told apart.
  const auto fill = [&] {
    AnsiWriter w(con_);
    w.Write("\x1b[2J");
    for (int r = 1; r <= 3; ++r) w.Write("\x1b[" + std::to_string(r) + ";1Habcdefghij");
    w.Write("\x1b[2;5H");
  };
  struct Case {
    const char* seq;
    std::string r1, r2, r3;
  };
  // The cell under the cursor is erased in both directions: clearing to the end leaves "abcd",
  // clearing from the start leaves five blanks and "fghij". The J forms also take the whole rows
  // below or above.
  const Case cases[] = {
      {"\x1b[K", "abcdefghij", "abcd", "abcdefghij"},
      {"\x1b[0K", "abcdefghij", "abcd", "abcdefghij"},
      {"\x1b[1K", "abcdefghij", "     fghij", "abcdefghij"},
      {"\x1b[2K", "abcdefghij", "", "abcdefghij"},
      {"\x1b[J", "abcdefghij", "abcd", ""},
      {"\x1b[1J", "", "     fghij", "abcdefghij"},
      {"\x1b[2J", "", "", ""},
  };
  for (const auto& c : cases) {
    // Skips the ESC character so that the trace stays readable.
    SCOPED_TRACE(c.seq + 1);
    fill();
    // Erasing starts where fill() left the cursor, although that was done by another writer.
    AnsiWriter w(con_);
    w.Write(c.seq);
    EXPECT_EQ(Row(1), c.r1);
    EXPECT_EQ(Row(2), c.r2);
    EXPECT_EQ(Row(3), c.r3);
    EXPECT_EQ(con_.At({1, 1}).ch, '.');
    EXPECT_EQ(con_.At({25, 1}).ch, '.');
  }
  // 2J takes the cursor home.
  AnsiWriter w(con_);
  w.Write("\x1b[5;5Hxx\x1b[2J*");
  EXPECT_EQ(Row(1), "*");
}

TEST_F(AnsiWriterTest, ColoursInPcOrderWithBoldAsBright) {
  struct Case {
    const char* seq;
    std::uint8_t attr;
  };
  // ANSI numbers red 1 and blue 4, the PC attribute the other way round, so 31 gives 4 and 34
  // gives 1. Bold adds 8 and blinking 80h: 32;41;5 is 2 + 40h + 80h = C2h. Reversing swaps the
  // halves, 71h to 17h, and 27 swaps them back.
  const Case cases[] = {
      {"", 0x0F},  // the starting attribute
      {"\x1b[0m", 0x07},
      {"\x1b[m", 0x07},
      {"\x1b[31m", 0x0C},  // red on the bright start: 4 + 8
      {"\x1b[0;31m", 0x04},
      {"\x1b[0;1;31;44m", 0x1C},  // bright red on blue
      {"\x1b[0;33;46m", 0x36},    // brown on cyan
      {"\x1b[0;32;41;5m", 0xC2},  // blinking green on red
      {"\x1b[0;34;47;7m", 0x17},  // reversed: grey on blue
      {"\x1b[0;1;36m\x1b[22m", 0x03},
      {"\x1b[0;35;42m\x1b[39;49m", 0x07},
      {"\x1b[0;1m\x1b[7m\x1b[27m", 0x0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq);
    // The previous case left its colour in the console; cases without a reset depend on the bright
    // start.
    con_.current_attr = 0x0F;
    AnsiWriter w(con_);
    w.Write(std::string("\x1b[1;1H") + c.seq + "X");
    EXPECT_EQ(AttrAt(1, 1), c.attr);
    EXPECT_EQ(con_.current_attr, c.attr);
  }
}

TEST_F(AnsiWriterTest, BrokenAndSplitSequences) {
  Clear();
  AnsiWriter w(con_);
  w.Write("\x1b[3");  // a sequence split over two writes
  w.Write(";4H*");
  // Row 3 of the window, so both halves were read as one sequence.
  EXPECT_EQ(con_.At({4, 4}).ch, '*');

  w.Write("\x1b[1;1H\x1bq");  // ESC without "[": shown as it is
  EXPECT_EQ(con_.At({2, 1}).ch, 27);
  EXPECT_EQ(con_.At({2, 2}).ch, 'q');

  w.Write("\x1b[5;1H\x1b[2\rZ");  // a control character ends the sequence and acts
  // The "2" already read is dropped with the sequence and does not appear as text.
  EXPECT_EQ(Row(5), "Z");

  w.Write("\x1b[6;1H\x1b[12;3Q|");  // unknown final letter: nothing happens
  // Neither the numbers nor the letter are shown, and the cursor has not moved.
  EXPECT_EQ(Row(6), "|");
}

TEST_F(AnsiWriterTest, PlainTextUsesTheTeletype) {
  Clear();
  AnsiWriter w(con_);
  w.Write("one\r\ntwo\x1b[1;40Hthree\r\n");
  // "one" and 36 blanks fill 39 columns, which puts "three" in column 40.
  EXPECT_EQ(Row(1), "one" + std::string(36, ' ') + "three");
  EXPECT_EQ(Row(2), "two");
  // Lines scroll inside the window only.
  for (int i = 0; i < 30; ++i) w.Write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(Row(22), "line 29");
  EXPECT_EQ(con_.At({1, 1}).ch, '.');
  EXPECT_EQ(con_.At({25, 1}).ch, '.');
}

}  // namespace
}  // namespace tavo::viewer
