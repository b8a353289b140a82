#include "ui/windows.h"

#include <vector>

#include "ui_fixture.h"

namespace tavo::ui {
namespace {

using platform::Cell;

// Records every box size an animation draws, by looking at the screen each
// time the animation waits.
struct RecordingBackend : platform::HeadlessBackend {
  std::vector<std::vector<Cell>> frames;
  void Present(const std::vector<Cell>& cells, platform::Pos, std::uint16_t, bool) override {
    frames.push_back(cells);
  }
};

struct WindowsTest : UiFixture {
  std::vector<Cell> Snapshot() { return con.Cells(); }
};

TEST_F(WindowsTest, ClosingPutsBackWhatWasUnderIncludingShadows) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  WriteAt(con, {12, 20}, 0x1E, "under the windows");
  const auto before = Snapshot();
  struct Box {
    int row, col, height, width;
    ShadowType shadow;
    CloseEffect effect;
  };
  // Right shadow at the right edge, left shadow at the left edge, bottom rows.
  const Box boxes[] = {{5, 60, 6, 20, ShadowType::Right, CloseEffect::Animated},
                       {10, 1, 5, 30, ShadowType::Left, CloseEffect::None},
                       {20, 40, 6, 41, ShadowType::Right, CloseEffect::Animated},
                       {11, 15, 4, 30, ShadowType::Left, CloseEffect::Animated}};
  for (const Box& b : boxes) {
    ui.windows.OpenWindow(Rect::Sized({b.row, b.col}, b.height, b.width), 0x1F, 0x1E, 4, b.shadow,
                          b.effect);
  }
  ui.windows.OpenDialog(Rect::Sized({3, 3}, 10, 30), 12, 0x3F, ShadowType::Right,
                        CloseEffect::Animated);
  ui.windows.OpenFramedWindow(Rect::Sized({14, 9}, 3, 65), 0x78, 0x78, 3, ShadowType::Left,
                              CloseEffect::Animated, LitEdges::BottomRight);
  EXPECT_EQ(ui.windows.Count(), 6);
  ui.windows.CloseAllWindows();
  EXPECT_EQ(ui.windows.Count(), 0);
  EXPECT_TRUE(Snapshot() == before);
  ui.windows.CloseWindow();  // nothing open: nothing happens
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(WindowsTest, ShadowsAreClippedAtTheScreenEdges) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, ' ');
  // Ends at column 79: the right shadow is one column wide (column 80).
  ui.windows.OpenWindow(Rect::Sized({5, 70}, 4, 10), 0x1F, 0x1F, 2, ShadowType::Right,
                        CloseEffect::None);
  for (int r = 6; r <= 8; ++r) EXPECT_EQ(con.At({r, 80}).attr, kShadowAttr) << r;
  EXPECT_EQ(con.At({9, 80}).attr, kShadowAttr);
  EXPECT_EQ(con.At({9, 71}).attr, 0x07);
  EXPECT_EQ(con.At({9, 72}).attr, kShadowAttr);
  // The saved area spans two columns more than the window but stops at the edge.
  ui.windows.CloseWindowPlain();
  EXPECT_EQ(con.At({6, 80}).attr, 0x07);
  EXPECT_EQ(con.At({6, 1}).attr, 0x07);  // nothing spilled into the next row

  // At column 3 the left shadow is one column wide, at column 2.
  ui.windows.OpenWindow(Rect::Sized({20, 3}, 6, 10), 0x1F, 0x1F, 2, ShadowType::Left,
                        CloseEffect::None);
  EXPECT_EQ(con.At({21, 2}).attr, kShadowAttr);
  EXPECT_EQ(con.At({21, 1}).attr, 0x07);
  ui.windows.CloseWindowPlain();
  EXPECT_EQ(con.At({21, 2}).attr, 0x07);
}

TEST(WindowAnimation, ExplodeOf3By65GrowsFourColumnsPerSide) {
  auto* b = new RecordingBackend();
  platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
  ExplodeBox(con, Rect::Sized({14, 9}, 3, 65), 0x1F, 0x1F, 3);
  // Full height after one step, full width after 8 steps.
  ASSERT_EQ(b->frames.size(), 8u);
  auto width_of_row = [](const std::vector<Cell>& cells, int row) {
    int n = 0;
    for (int c = 0; c < 80; ++c) n += cells[(row - 1) * 80 + c].attr == 0x1F;
    return n;
  };
  EXPECT_EQ(width_of_row(b->frames[0], 14), 9);  // columns 37..45
  EXPECT_EQ(width_of_row(b->frames[0], 16), 9);
  EXPECT_EQ(width_of_row(b->frames[6], 14), 57);
  EXPECT_EQ(width_of_row(b->frames[7], 14), 65);
  EXPECT_EQ(b->slept_ms, 80);  // 8 steps of 10 ms

  // Closing with the animation ends with what was under the box.
  auto* b2 = new RecordingBackend();
  platform::Console con2{std::unique_ptr<platform::ConsoleBackend>(b2)};
  WindowStack ws(con2);
  const auto before = con2.Cells();
  ws.OpenWindow(Rect::Sized({14, 9}, 3, 65), 0x1F, 0x1F, 3, ShadowType::Left,
                CloseEffect::Animated);
  b2->frames.clear();
  ws.CloseWindow();
  EXPECT_GT(b2->frames.size(), 1u);
  EXPECT_TRUE(con2.Cells() == before);
}

TEST_F(WindowsTest, WriteEdgeCentresOnTheTopLine) {
  ui.windows.OpenFramedWindow(Rect::Sized({5, 9}, 3, 65), 0x1F, 0x1F, 3, ShadowType::None,
                              CloseEffect::None, LitEdges::None);
  ui.windows.WriteEdge(EdgeRow::Top, EdgeAlign::Centre, 0x1E, "eighteen character");
  EXPECT_EQ(Text(5, 33, 18), "eighteen character");
  ui.windows.WriteEdge(EdgeRow::Bottom, EdgeAlign::Left, 0x1E, "L");
  EXPECT_EQ(Text(7, 11, 1), "L");
  ui.windows.WriteEdge(EdgeRow::Bottom, EdgeAlign::Right, 0x1E, "R");
  EXPECT_EQ(Text(7, 70, 1), "R");
}

TEST_F(WindowsTest, ThirtyFirstWindowIsRefused) {
  FillRect(con, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  for (int k = 0; k < kMaxWindows - 1; ++k) {
    ui.windows.OpenWindow(Rect::Sized({2 + (k % 10) * 2, 2 + (k / 10) * 26 + (k % 10)}, 4, 17),
                          static_cast<std::uint8_t>(0x10 * (1 + k % 6) + 0x0F), 0x1E, 2 + k % 3,
                          ShadowType::Right, CloseEffect::None);
  }
  ui.windows.OpenFramedWindow(Rect::Sized({19, 50}, 5, 24), 0x70, 0x70, 3, ShadowType::Right,
                              CloseEffect::None, LitEdges::TopLeft);
  ASSERT_EQ(ui.windows.Count(), 30);
  const WindowEntry top = ui.windows.Top();
  // The message goes to standard output: inside the top window, in the
  // current attribute.
  con.current_attr = 0x74;
  ui.windows.OpenWindow(Rect::Sized({3, 3}, 10, 10), 0x4F, 0x4F, 4, ShadowType::None,
                        CloseEffect::None);
  EXPECT_EQ(ui.windows.Count(), 30);
  EXPECT_EQ(backend->bells, 2);  // two bell characters
  EXPECT_TRUE(Matches("too_many_windows"));
  ui.windows.OpenDialog(Rect::Sized({3, 3}, 10, 10), 12, 0x4F, ShadowType::None, CloseEffect::None);
  ui.windows.OpenFramedWindow(Rect::Sized({3, 3}, 10, 10), 0x4F, 0x4F, 3, ShadowType::None,
                              CloseEffect::None, LitEdges::TopLeft);
  EXPECT_EQ(ui.windows.Count(), 30);
  EXPECT_EQ(ui.windows.Top().style, top.style);
  // Three lines in a three-row interior: the last line end scrolled it.
  EXPECT_EQ(Text(20, 51, 17), "Too Many Windows!");
  EXPECT_EQ(Text(21, 51, 17), "Too Many Windows!");
  EXPECT_EQ(Text(22, 51, 17), std::string(17, ' '));
  // A close then closes the window that was on top before.
  ui.windows.CloseWindow();
  EXPECT_EQ(ui.windows.Count(), 29);
}

}  // namespace
}  // namespace tavo::ui
