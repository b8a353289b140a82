/*
 * Checks the basic screen routines on a headless console: marked-up text, attribute arithmetic,
 * text animation, key codes, saving and restoring, and cursor shapes. The tests act on a console
 * and read its cells and state back, while the backend supplies scripted keys and adds up sleeps
 * and bells. Those totals run on through a test, so a later expected value includes the earlier
 * steps. The free-memory limit is set outside the console and has to be reset separately.
 */
#include "ui/screen.h"

#include <string>
#include <vector>

#include "platform/memory.h"
#include "ui_fixture.h"

namespace tavo::ui {
namespace {

using platform::Cell;

struct ScreenTest : UiFixture {
  // A fresh fixture does not undo SetLargestFreeBlock(), so a small limit left behind could make
  // SaveScreen() fail in a later test.
  void TearDown() override { platform::SetLargestFreeBlock(-1); }
};

TEST_F(ScreenTest, WriteTildeTogglesAttributes) {
  struct Case {
    std::string text;
    std::string shown;
    std::string attrs;  // H for the high attribute, n for the normal one
  };
  // Text starts in the normal attribute and each "~" flips it without being written. In
  // "~F1-~Help" the first turns the high attribute on for "F1-" and the second turns it off for
  // "Help"; "~~x" flips twice before anything is shown.
  const Case cases[] = {
      {"~F1-~Help", "F1-Help", "HHHnnnn"},
      {"plain", "plain", "nnnnn"},
      {"a~b~c~d", "abcd", "nHnH"},
      {"~~x", "x", "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The dots make an extra character visible: the text is read one cell past its end, and that
    // cell must still hold a dot.
    FillRect(con, Rect{3, 1, 3, 80}, 0x07, '.');
    WriteTilde(con, {3, 10}, 0x1E, 0x17, c.text);
    EXPECT_EQ(Text(3, 10, static_cast<int>(c.shown.size()) + 1), c.shown + ".");
    for (std::size_t i = 0; i < c.attrs.size(); ++i) {
      EXPECT_EQ(con.At({3, 10 + static_cast<int>(i)}).attr, c.attrs[i] == 'H' ? 0x1E : 0x17) << i;
    }
  }
}

TEST(ScreenAttrs, ColourPartsAndReverse) {
  EXPECT_EQ(SetColourPart(0, 0x0F, ColourPart::Foreground), 0x07);  // black on black: 07h
  EXPECT_EQ(SetColourPart(15, 0x1E, ColourPart::Foreground), 0x1F);
  // 9Eh has background 1 in bits 4 to 6; putting 4 there gives CEh, with the low half unchanged.
  EXPECT_EQ(SetColourPart(4, 0x9E, ColourPart::Background), 0xCE);  // bit 7 kept
  // Swapping the halves of 9Eh gives E9h, and bit 7 is then cleared, leaving 69h.
  EXPECT_EQ(ReverseAttr(0x9E), 0x69);
  EXPECT_EQ(ReverseAttr(0x07), 0x70);
}

// Records the text of one row each time the program waits.
struct RowRecorder : platform::HeadlessBackend {
  // Counted from 1 like console rows; set it before the animation starts, since Present() copies
  // just this row.
  int row = 1;
  std::vector<std::string> frames;
  void Present(const std::vector<Cell>& cells, platform::Pos, std::uint16_t, bool) override {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[(row - 1) * 80 + c].ch);
    frames.push_back(s);
  }
};

TEST(ScreenAnimation, OpeningAndClosingText) {
  // The console takes ownership through the unique_ptr below; this pointer is for reading the
  // records and must not be deleted.
  auto* b = new RowRecorder();
  b->row = 5;
  platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
  AnimatedWrite(con, {5, 10}, 0x07, 10, TextAnimation::Unfold, "ABCDE");
  std::vector<std::string> seen;
  for (const std::string& f : b->frames) seen.push_back(f.substr(9, 5));
  // Step k shows k characters, the first k / 2 and the last k - k / 2, starting (5 - k) / 2
  // columns into the field. Step 3 takes "A" and "DE" and starts one column in.
  const std::vector<std::string> opening = {"  E  ", " AE  ", " ADE ", "ABDE ", "ABCDE"};
  EXPECT_EQ(seen, opening);
  // Five steps, one per character, at 10 ms each.
  EXPECT_EQ(b->slept_ms, 50);

  b->frames.clear();
  AnimatedWrite(con, {5, 10}, 0x07, 10, TextAnimation::Fold, "ABCDE");
  seen.clear();
  for (const std::string& f : b->frames) seen.push_back(f.substr(9, 5));
  // One character from the middle goes each step; then the field is blank.
  const std::vector<std::string> closing = {"ACDE ", " ADE ", " DE  ", "  E  "};
  EXPECT_EQ(seen, closing);
  EXPECT_EQ(testing::ScreenText(con, 5, 10, 5), "     ");

  // Presents the blanked field now, so that it does not turn up as a frame of the empty text
  // below.
  con.Present();
  b->frames.clear();
  AnimatedWrite(con, {5, 10}, 0x07, 10, TextAnimation::Unfold, "");  // one step, nothing written
  EXPECT_EQ(b->frames.size(), 0u);  // nothing changed: nothing presented
  // Folding added four waits, and the empty text still waits once.
  EXPECT_EQ(b->slept_ms, 50 + 40 + 10);
}

TEST_F(ScreenTest, KeyCodesAndTakeKeyIf) {
  backend->PushKeys(
      {ExtendedKey(0x48), CharKey(13, 0x1C), ExtendedKey(0x2D), CharKey('a'), CharKey(27, 1)});
  EXPECT_EQ(ReadKeyCode(con), kKeyUp);
  EXPECT_EQ(ReadKeyCode(con), kKeyEnter);
  // Extended keys are reported as scan code plus 128: 2Dh is 45, and 45 + 128 = 173.
  EXPECT_EQ(ReadKeyCode(con), 173);  // Alt-X
  // A different key first keeps a later Esc from being seen.
  EXPECT_FALSE(TakeKeyIf(con, kKeyEsc));
  // The refused TakeKeyIf() left the "a" in the queue.
  EXPECT_EQ(PeekKeyCode(con), 'a');
  EXPECT_TRUE(TakeKeyIf(con, 'a'));
  EXPECT_TRUE(TakeKeyIf(con, kKeyEsc));
  // With no key waiting, peeking answers 0, while reading on this backend throws.
  EXPECT_EQ(PeekKeyCode(con), 0);
  EXPECT_THROW(ReadKeyCode(con), platform::HeadlessOutOfKeys);
}

TEST_F(ScreenTest, SaveAndRestoreScreen) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x1E, 'x');
  con.current_attr = 0x4F;
  con.MoveCursor({9, 7});
  con.SetCursorShape(0x0607);
  const auto before = con.Cells();
  ScreenSave save;
  SaveScreen(con, save);
  ASSERT_TRUE(save.buffer.has_value());
  // Cells, attribute and cursor shape are all changed, so the checks below pass only if the
  // restore brings each of them back.
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, ' ');
  con.current_attr = 0x07;
  con.HiddenCursor();
  RestoreScreen(con, save);
  EXPECT_TRUE(con.Cells() == before);
  EXPECT_EQ(con.current_attr, 0x4F);
  EXPECT_EQ(con.CursorShape(), 0x0607);
  EXPECT_EQ(con.CursorColumn(), 7);
  EXPECT_EQ(con.CursorRow(), 9);
  // Restoring gives up the buffer, which is what makes the second restore do nothing.
  EXPECT_FALSE(save.buffer.has_value());
  RestoreScreen(con, save);  // empty: nothing happens
  EXPECT_TRUE(con.Cells() == before);
}

TEST_F(ScreenTest, OutOfMemoryBeepsShowsNoticeAndSavesNothing) {
  platform::SetLargestFreeBlock(3999);  // one byte short of an 80 x 25 copy
  con.current_attr = 0x70;
  ScreenSave save;
  SaveScreen(con, save);
  EXPECT_FALSE(save.buffer.has_value());
  // The notice goes to the bottom row in the current attribute, here 70h.
  EXPECT_EQ(Text(25, 1, 18), " Out Of Memory !! ");
  EXPECT_EQ(con.At({25, 1}).attr, 0x70);
  EXPECT_EQ(backend->bells, 1);
  EXPECT_EQ(backend->slept_ms, 5200);

  RectBuffer rect;
  // At two bytes a cell, one byte short of what a 10 x 10 area needs.
  platform::SetLargestFreeBlock(2 * 10 * 10 - 1);
  SaveRect(con, Rect{1, 1, 10, 10}, true, rect);
  EXPECT_FALSE(rect.has_value());
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 'z');
  RestoreRect(con, Rect{1, 1, 10, 10}, true, rect);  // nothing to put back
  EXPECT_EQ(con.At({1, 1}).ch, 'z');
}

TEST_F(ScreenTest, RectanglesGoRowByRow) {
  // Each row gets its own letter, so a mixed-up row order would show: row 2 is all "C" and row 3
  // all "D".
  for (int r = 1; r <= 25; ++r)
    WriteAt(con, {r, 1}, 0x07, std::string(80, static_cast<char>('A' + r % 26)));
  RectBuffer rect;
  SaveRect(con, Rect{2, 5, 3, 8}, true, rect);
  ASSERT_TRUE(rect.has_value());
  // Two rows of four cells; index 4 is therefore the first cell of row 3.
  ASSERT_EQ(rect->size(), 8u);
  EXPECT_EQ((*rect)[0].ch, 'C');
  EXPECT_EQ((*rect)[4].ch, 'D');
  // Put back elsewhere: rows in order, from the buffer's start.
  RestoreRect(con, Rect{20, 70, 21, 73}, false, rect);
  EXPECT_EQ(Text(20, 70, 4), "CCCC");
  EXPECT_EQ(Text(21, 70, 4), "DDDD");
  // The flag decides the buffer's fate: false keeps it for another restore, true releases it.
  EXPECT_TRUE(rect.has_value());
  RestoreRect(con, Rect{20, 70, 21, 73}, true, rect);
  EXPECT_FALSE(rect.has_value());
}

TEST_F(ScreenTest, CursorShapes) {
  con.NormalCursor();
  EXPECT_EQ(GetCursorShape(con), 0x0607);
  std::uint16_t shape = 0;
  HideCursorSaving(con, shape);
  // The old shape goes to the caller, who needs it to bring the cursor back.
  EXPECT_EQ(shape, 0x0607);
  EXPECT_EQ(con.CursorShape(), 0x2000);
  con.SetMonochrome(true);
  con.NormalCursor();
  EXPECT_EQ(GetCursorShape(con), 0x0B0C);
  con.SetCursorShape(0x0607);
  // In monochrome the shape just set as 0607h is reported as 0C0Dh, so the value read is not
  // always the value set.
  EXPECT_EQ(GetCursorShape(con), 0x0C0D);
  EXPECT_EQ(DetectAdapter(con), 5);
}

}  // namespace
}  // namespace tavo::ui
