/*
 * Checks the drawn widgets cell by cell on the headless console: progress bar, message box,
 * buttons and beeps, plus the word pairs for flags. The fixture supplies the console, the scripted
 * keys and a backend that counts bells and slept milliseconds. A message box that runs out of keys
 * throws and stays drawn, so a test can inspect it while it waits. The sleep and bell counts are
 * totals over a test, not per call.
 */
#include "ui/boxes.h"

#include <string>

#include "ui/windows.h"
#include "ui_fixture.h"

namespace tavo::ui {
namespace {

struct BoxesTest : UiFixture {};

TEST_F(BoxesTest, ProgressBarPercentAndFill) {
  struct Case {
    std::int32_t current, total;
    int percent, filled;
  };
  // The fill follows the rounded percent, not the raw ratio: 1 of 8 is 12.5, rounded to 12, and 64
  // * 12 / 100 gives 7 cells where 64 / 8 would give 8. Halves round to the even number, so 3 of 8
  // gives 38 and 109 of 200 gives 54. A current below 1 counts as 1, one above the total gives
  // 100, and so does a total of 0.
  const Case cases[] = {
      {1, 117, 1, 0},  {59, 117, 50, 32},   {117, 117, 100, 64}, {1, 8, 12, 7},
      {3, 8, 38, 24},  {200, 117, 100, 64}, {5, 0, 100, 64},     {0, 117, 1, 0},
      {-3, 117, 1, 0}, {23, 40, 58, 37},    {109, 200, 54, 34},  {1, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.total));
    FillRect(con, Rect{17, 1, 18, 80}, 0x07, ' ');
    EXPECT_EQ(ProgressBar(con, {17, 7}, 64, 0x70, c.current, c.total), c.percent);
    EXPECT_EQ(Text(17, 7, 64), std::string(static_cast<std::size_t>(c.filled), '\xB1') +
                                   std::string(static_cast<std::size_t>(64 - c.filled), '\xDB'));
    // On a full bar this looks at column 71, just past the end, which must keep the background's
    // 0x07.
    EXPECT_EQ(con.At({17, 7 + c.filled}).attr, c.filled < 64 ? 0x7F : 0x07);
    if (c.filled > 0) {
      EXPECT_EQ(con.At({17, 7}).attr, 0x70);
    }
    // The scale is drawn only on a first call.
    const std::string scale = "0%" + std::string(29, '.') + "50%" + std::string(26, '.') + "100%";
    EXPECT_EQ(Text(18, 7, 64), c.current < 2 ? scale : std::string(64, ' '));
  }
}

TEST(BoolTextTest, WordPairs) {
  EXPECT_EQ(BoolText(1, BoolWords::OnOff), "ON");
  EXPECT_EQ(BoolText(0, BoolWords::YesNo), "NO");
  // The low bit picks the word, not zero against nonzero: 3 and 5 give the first of their pair, 2
  // the second.
  EXPECT_EQ(BoolText(3, BoolWords::RightLeft), "~R~ight");
  EXPECT_EQ(BoolText(2, BoolWords::ContinueStop), "STOP");
  EXPECT_EQ(BoolText(5, BoolWords::RetryAbort), "RETRY");
}

TEST_F(BoxesTest, MessageBoxMovesLeftToFitAndRestoresTheScreen) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  con.NormalCursor();
  const auto before = con.Cells();
  const std::string text = "ERROR : forty characters of text here !!";
  ASSERT_EQ(text.size(), 40u);
  std::uint8_t key = 0;
  // No key: the box waits and the screen shows it.
  EXPECT_THROW(key = MessageBox(ui, {12, 50}, 0x4F, text), platform::HeadlessOutOfKeys);
  EXPECT_TRUE(Matches("message_box_moved_left"));
  EXPECT_EQ(Text(13, 38, 40), text);  // box from column 36, text at 36 + 2

  // The box that threw is still on the screen, so the background is laid again to match the
  // snapshot in `before`.
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  con.NormalCursor();
  Keys({'y'});
  key = MessageBox(ui, {12, 50}, 0x4F, text);
  EXPECT_EQ(key, 'y');
  EXPECT_TRUE(con.Cells() == before);
  EXPECT_EQ(con.CursorShape(), 0x0607);
  EXPECT_EQ(backend->slept_ms, 250);  // the pressed button
}

TEST_F(BoxesTest, MessageBoxReadsThroughTheKeyHook) {
  Keys({'c'});
  int calls = 0;
  ReadKeyFn previous = ui.SetReadKeyHook([&]() -> std::uint8_t {
    ++calls;
    return 'h';
  });
  EXPECT_EQ(MessageBox(ui, {5, 10}, 0x1F, "hooked"), 'h');
  EXPECT_EQ(calls, 1);
  // The hook replaces the console as the source of keys, so 'c' must stay queued for the call
  // after the hook is put back.
  EXPECT_EQ(PeekKeyCode(con), 'c');  // the console's key is still there
  ui.SetReadKeyHook(previous);
  EXPECT_EQ(MessageBox(ui, {5, 10}, 0x1F, "console"), 'c');
}

TEST_F(BoxesTest, MessageBoxWithLongTextStaysOnTheScreen) {
  // 76 characters are shown whole, from column 3, in a panel over the whole
  // row; a longer text is cut to 76.
  for (int len : {76, 90}) {
    SCOPED_TRACE(len);
    UiRig rig;
    EXPECT_THROW(MessageBox(rig.ui, {5, 10}, 0x1F, std::string(static_cast<std::size_t>(len), 'w')),
                 platform::HeadlessOutOfKeys);
    EXPECT_EQ(rig.Text(5, 1, 1), "\xDA");
    EXPECT_EQ(rig.Text(6, 1, 80), "\xB3 " + std::string(76, 'w') + " \xB3");
    EXPECT_EQ(rig.Text(7, 80, 1), "\xD9");
  }
}

TEST_F(BoxesTest, FlatButtonShadowAndPress) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x30, ' ');
  Button b;
  InitButton(con, b, {10, 20}, 0x1E, 0x1F, ButtonStyle::Flat, "~O~k", ButtonShadow::Right, true);
  // The tildes mark the hot letter and take no cell.
  EXPECT_EQ(b.vis_len, 2);
  EXPECT_EQ(Text(10, 20, 3), "Ok\xDF");
  EXPECT_EQ(Text(11, 21, 2), "\xDC\xDC");
  EXPECT_EQ(con.At({10, 20}).attr, 0x1E);
  EXPECT_EQ(con.At({10, 21}).attr, 0x1F);
  EXPECT_EQ(con.At({10, 22}).attr, 0x03);  // background of the cell below, on black
  const auto drawn = con.Cells();
  PressButton(con, b);
  EXPECT_TRUE(con.Cells() == drawn);
  EXPECT_EQ(backend->slept_ms, 250);
}

TEST_F(BoxesTest, FlexButtonHotLetterAndShadow) {
  // The literal is split because "\x01e" would be read as one longer hex escape.
  FlexButton(con, {10, 20}, 0x70, 0x4F, 0x74,
             "\x01R\x01"
             "etry");
  EXPECT_EQ(Text(10, 20, 6), "Retry\xDF");
  EXPECT_EQ(con.At({10, 20}).attr, 0x74);
  EXPECT_EQ(con.At({10, 21}).attr, 0x70);
  EXPECT_EQ(con.At({10, 25}).attr, 0x04);  // background of 4Fh as foreground on black
  EXPECT_EQ(Text(11, 21, 5), std::string(5, '\xDC'));
}

TEST_F(BoxesTest, BeepsKeepTheirTimeAndRingOnce) {
  ErrorBeep(con);
  EXPECT_EQ(backend->bells, 1);
  EXPECT_EQ(backend->slept_ms, 200);
  Chirp(con);
  Click(con);
  // The refusal is the bell alone: refused keys never hold the program.
  RefusalBeep(con);
  EXPECT_EQ(backend->bells, 4);
  EXPECT_EQ(backend->slept_ms, 200 + 75);
  EXPECT_EQ(con.SpeakerHz(), 0);
}

}  // namespace
}  // namespace tavo::ui
