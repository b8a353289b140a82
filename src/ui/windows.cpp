/*
 * Draws boxes, frames and shadows in the screen's cells and keeps a stack of windows over them.
 * Opening a window records the cursor for the one below, copies the cells about to be covered,
 * draws, and sets the text window to the new interior. Closing works back from the same entry: the
 * covered cells return, the entry below becomes the top one, and its text window and cursor are
 * set again. Entry 0 stands for the bare screen and is never closed. Windows have to close newest
 * first, since each copy holds the screen as it was at opening.
 */
#include "ui/windows.h"

#include <algorithm>
#include <string>

namespace tavo::ui {

namespace {

// The order, as FrameBox reads it: top left, bottom left, top right and bottom right corner, then
// top, bottom, left and right edge.
constexpr FrameChars kBlankFrame{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
constexpr FrameChars kSingleFrame{0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3};
constexpr FrameChars kFrameStyles[13] = {
    kBlankFrame,
    kBlankFrame,
    kSingleFrame,
    kSingleFrame,
    {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},
    {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {0xC9, 0xC8, 0xBB, 0xBC, 0xCC, 0xCD, 0xB7, 0xBA},
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
    kSingleFrame,
    kSingleFrame,
};

// Writes `count` copies of `ch` (or only attributes when `attrs_only`) on one
// row, clipped to the screen: boxes and shadows may reach past its edges.
void PutRun(Console& con, Pos at, int count, std::uint8_t attr, std::uint8_t ch, bool attrs_only) {
  if (at.row < 1 || at.row > con.Rows()) return;
  // Column -1 with a count of 4 leaves columns 1 and 2; a count of 0 or less writes nothing.
  int first = std::max(at.col, 1);
  int last = std::min(at.col + count - 1, con.Columns());
  for (int c = first; c <= last; ++c) {
    Cell& cell = con.At({at.row, c});
    if (!attrs_only) cell.ch = ch;
    cell.attr = attr;
  }
}

// Text on one row, clipped to the screen.
void PutClipped(Console& con, Pos at, std::uint8_t attr, std::string_view text) {
  if (at.row < 1 || at.row > con.Rows()) return;
  for (char c : text) {
    if (at.col >= 1 && at.col <= con.Columns())
      con.At(at) = Cell{static_cast<std::uint8_t>(c), attr};
    // Characters off the screen count too, so the rest of the text keeps its place.
    ++at.col;
  }
}

}  // namespace

const FrameChars& FrameStyleChars(int style) {
  if (style < 0 || style > 12) return kBlankFrame;
  return kFrameStyles[style];
}

int AnimationStepMs(const Console& con) { return con.DisplayType() == 1 ? 20 : 10; }

void FillRect(Console& con, const Rect& area, std::uint8_t attr, std::uint8_t ch) {
  const int right = std::min(area.right, con.Columns());
  for (int r = area.top; r <= area.bottom; ++r) {
    PutRun(con, {r, area.left}, right - area.left + 1, attr, ch, false);
  }
  // The fill moves the cursor, so callers place it once their drawing is done.
  SetCursorAt(con, {1, 1});
}

void AttrRect(Console& con, const Rect& area, std::uint8_t attr) {
  const int right = std::min(area.right, con.Columns());
  for (int r = area.top; r <= area.bottom; ++r) {
    PutRun(con, {r, area.left}, right - area.left + 1, attr, 0, true);
  }
}

void FrameBox(Console& con, const FrameChars& chars, const Rect& box, std::uint8_t frame_attr,
              std::uint8_t title_attr, std::string_view title) {
  const int x1 = box.left, y1 = box.top, x2 = box.right, y2 = box.bottom;
  const int w = x2 > x1 ? x2 - x1 + 1 : 0;
  const int inner = x2 > x1 ? w - 2 : 0;
  std::string line;
  line += static_cast<char>(chars[0]);
  line.append(static_cast<std::size_t>(inner), static_cast<char>(chars[4]));
  line += static_cast<char>(chars[2]);
  PutClipped(con, {y1, x1}, frame_attr, line);
  for (int r = y1 + 1; r <= y2 - 1; ++r) {
    PutRun(con, {r, x1}, 1, frame_attr, chars[6], false);
    PutRun(con, {r, x2}, 1, frame_attr, chars[7], false);
  }
  line.clear();
  line += static_cast<char>(chars[1]);
  line.append(static_cast<std::size_t>(inner), static_cast<char>(chars[5]));
  line += static_cast<char>(chars[3]);
  PutClipped(con, {y2, x1}, frame_attr, line);
  if (!title.empty()) {
    // A title is cut to the space between the corners; 5 characters on a box 20 wide start 7
    // columns in.
    title = title.substr(0, static_cast<std::size_t>(std::max(inner, 0)));
    PutClipped(con, {y1, x1 + (w - static_cast<int>(title.size())) / 2}, title_attr, title);
  }
}

void DrawBox(Console& con, const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
             int style) {
  if (box.Height() < 2 || box.Width() < 2) return;
  if (style == 0) {
    FillRect(con, box, fill_attr, ' ');
    return;
  }
  FrameBox(con, FrameStyleChars(style), box, frame_attr, frame_attr, {});
  FillRect(con, Rect{box.top + 1, box.left + 1, box.bottom - 1, box.right - 1}, fill_attr, ' ');
}

void DrawPanel(Console& con, const Rect& box, std::uint8_t attr, int style, CloseEffect effect,
               LitEdges edge) {
  // Two dark sides and two bright ones make the panel look raised or sunken: attribute 17h gives a
  // frame of 10h and lit edges of 1Fh.
  const std::uint8_t frame = SetColourPart(0, attr, ColourPart::Foreground);
  if (effect == CloseEffect::None) {
    DrawBox(con, box, attr, frame, style);
  } else {
    ExplodeBox(con, box, attr, frame, style);
  }
  const std::uint8_t lit = SetColourPart(15, attr, ColourPart::Foreground);
  const int width = box.Width();
  if (edge == LitEdges::TopLeft) {
    // The top right corner keeps the frame colour; the other case spares the bottom left one in
    // the same way.
    PutRun(con, box.TopLeft(), width - 1, lit, 0, true);
    for (int r = box.top; r <= box.bottom; ++r) PutRun(con, {r, box.left}, 1, lit, 0, true);
  } else if (edge == LitEdges::BottomRight) {
    PutRun(con, {box.bottom, box.left + 1}, width - 1, lit, 0, true);
    for (int r = box.top; r <= box.bottom; ++r) PutRun(con, {r, box.right}, 1, lit, 0, true);
  }
}

void DrawShadow(Console& con, const Rect& box, std::uint8_t a, ShadowType type) {
  const int row = box.top, col = box.left, height = box.Height(), width = box.Width();
  // The side shadow is two columns wide where there is room and one column near the screen's edge.
  const int l = col > 3 ? 2 : 1;
  const int r = col + width < con.Columns() - 1 ? 1 : 0;
  // The shadow stays visible on a background of its own colour.
  const std::uint8_t under = ReadAttrAt(con, {row + height + 1, col});
  // The cell looked at lies one row below the shadow; off the screen it reads as 0. An 8 on 8
  // becomes 7, a 7 on 7 becomes 8.
  if (under == a && a > 7) {
    a = 7;
  } else if (under == a && a < 8) {
    a = 8;
  }
  if (type == ShadowType::Right) {
    // Attributes alone change, so the characters under the shadow stay. On 80 columns, a box at
    // column 10 and 20 wide gets columns 30 and 31 from its second row on, and the row below it
    // from column 12.
    AttrRect(con, Rect{row + 1, col + width, row + height - 1, col + width + r}, a);
    AttrRect(con, Rect{row + height, col + 2, row + height, col + width + r}, a);
  } else if (type == ShadowType::Left) {
    AttrRect(con, Rect{row + 1, col - l, row + height - 1, col - 1}, a);
    AttrRect(con, Rect{row + height, col - l, row + height, col + width - 2}, a);
  }
}

namespace {

// The box an explosion starts from (bottom and right exclusive), and its step.
struct Growth {
  int top, bottom, left, right, step;
};

// The start is the middle of the box, with no row for an even height and one for an odd height, so
// GrowOnce has to run before the first drawing. The height must be at least 1 because of the
// division.
Growth StartBox(const Rect& box) {
  const int row = box.top, col = box.left, height = box.Height(), width = box.Width();
  // A box 40 wide and 10 high gets a step of 4 columns: 20 columns and 5 rows each way both take 5
  // steps.
  Growth g{row + height / 2, row + height - height / 2, col + width / 2, col + width - width / 2,
           std::min(width / height + 1, 4)};
  return g;
}

// One step outwards towards the full box.
void GrowOnce(Growth& g, const Rect& box) {
  const int row = box.top, col = box.left, height = box.Height(), width = box.Width();
  if (g.top > row) --g.top;
  if (g.bottom < row + height) ++g.bottom;
  if (g.left > col) g.left -= g.step;
  // Cutting the overshoot matters because the animation loops end on exact equality.
  if (g.left < col) g.left = col;
  if (g.right < col + width) g.right += g.step;
  if (g.right > col + width) g.right = col + width;
}

}  // namespace

void ExplodeBox(Console& con, const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
                int style) {
  const int row = box.top, col = box.left, height = box.Height(), width = box.Width();
  if (height < 1 || width < 1) return;
  Growth g = StartBox(box);
  const int step_ms = AnimationStepMs(con);
  do {
    GrowOnce(g, box);
    DrawBox(con, Rect::Sized({g.top, g.left}, g.bottom - g.top, g.right - g.left), fill_attr,
            frame_attr, style);
    con.WaitMs(step_ms);
  } while (!(g.top == row && g.bottom == row + height && g.left == col && g.right == col + width));
}

// --- the stack ---

WindowStack::WindowStack(Console& con) : con_(con) { InitWindows(0x07, false); }

void WindowStack::InitWindows(std::uint8_t attr, bool clear) {
  con_.RefreshVideoState();
  // Has to come before entry 0 takes its colours from the console.
  if (clear) con_.current_attr = attr;
  entries_.fill(WindowEntry{});
  // Open windows are forgotten, not closed: their copies go without being put back on the screen.
  for (RectBuffer& b : saved_) b.reset();
  count_ = 0;
  WindowEntry& e = entries_[0];
  e.box = Rect{1, 1, con_.Rows(), con_.Columns()};
  e.outer_height = 0;
  e.fill_attr = con_.current_attr;
  e.frame_attr = con_.current_attr;
  e.style = 0;
  e.shadow = ShadowType::None;
  e.effect = CloseEffect::None;
  e.saved_cursor = Pos{con_.CursorRow(), con_.CursorColumn()};
  con_.SetTextWindow(Rect{1, 1, con_.Rows(), con_.Columns()});
  if (clear) con_.ClearTextWindow();
}

// A full stack is reported with two beeps and a line on the standard output. The opening functions
// then return with the count unchanged, which is how OpenFramedWindow and PickFromList notice.
bool WindowStack::Refuse() {
  if (count_ < kMaxWindows) return false;
  con_.WriteStdout("\a\aToo Many Windows!\r\n");
  return true;
}

void WindowStack::RecordCursor() {
  // This belongs to the window about to be covered, so it has to run before count_ goes up.
  TopEntry().saved_cursor = Pos{con_.CursorRow(), con_.CursorColumn()};
}

Rect WindowStack::ClipArea(const Rect& a) const {
  return Rect{std::max(a.top, 1), std::max(a.left, 1), std::min(a.bottom, con_.Rows()),
              std::min(a.right, con_.Columns())};
}

namespace {

// The entry's box with its height and width raised to at least 1.
Rect EntryBox(const Rect& box) {
  return Rect::Sized({std::max(box.top, 1), std::max(box.left, 1)}, std::max(box.Height(), 1),
                     std::max(box.Width(), 1));
}

}  // namespace

// Worked out from the entry at opening and again at closing; the two results must agree, or the
// saved cells would not fit the place they came from.
Rect WindowStack::SaveAreaOf(const WindowEntry& e) const {
  const Rect& b = e.box;
  int top = b.top, left = b.left, height = b.Height(), width = b.Width();
  switch (e.shadow) {
    case ShadowType::Left:
      left = std::max(b.left - 2, 1);
      width = b.Width() + 2;
      height = b.Height() + 1;
      break;
    case ShadowType::Right:
      width = b.Width() + 2;
      height = b.Height() + 1;
      break;
    case ShadowType::None: break;
  }
  // A dialog adds its outer panel, one row above and two columns on each side. With a right
  // shadow, an inner box 10 wide at column 20 saves columns 18 to 33: the panel up to 31, then the
  // shadow.
  if (e.style == kStyleDialog) {
    top = std::max(b.top - 1, 1);
    height = e.outer_height + 1;
    left = std::max(left - 2, 1);
    width += 4;
  }
  top = std::min(top, con_.Rows());
  height = std::min(height, con_.Rows());
  left = std::min(left, con_.Columns());
  width = std::min(width, con_.Columns());
  return Rect::Sized({top, left}, height, width);
}

void WindowStack::ApplyWindow(const WindowEntry& e) {
  // An interior that reaches past the screen's edge is cut at the edge, so
  // that text inside it stays on the screen.
  const int inset = e.style == 0 ? 0 : 1;
  con_.SetTextWindow(Rect{e.box.top + inset, e.box.left + inset,
                          std::min(e.box.bottom - inset, con_.Rows()),
                          std::min(e.box.right - inset, con_.Columns())});
}

void WindowStack::OpenWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
                             int style, ShadowType shadow, CloseEffect effect) {
  if (Refuse()) return;
  RecordCursor();
  ++count_;
  WindowEntry& e = TopEntry();
  e = WindowEntry{EntryBox(box), box.Height(), fill_attr, frame_attr, style, shadow, effect, Pos{}};
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  // Has to come before any drawing. If memory runs short the slot stays empty, and closing puts no
  // cells back.
  SaveRect(con_, ClipArea(SaveAreaOf(e)), true, saved_[static_cast<std::size_t>(count_)]);
  if (effect == CloseEffect::Animated) {
    ExplodeBox(con_, box, fill_attr, frame_attr, style);
  } else {
    DrawBox(con_, box, fill_attr, frame_attr, style);
  }
  DrawShadow(con_, box, kShadowAttr, shadow);
  ApplyWindow(e);
  SetCursorAt(con_, {1, 1});
  SetCursorShape(con_, shape);
}

void WindowStack::OpenFramedWindow(const Rect& box, std::uint8_t fill_attr, std::uint8_t frame_attr,
                                   int style, ShadowType shadow, CloseEffect effect,
                                   LitEdges edge) {
  if (style < 2 || style > 4) style = 3;
  const int before = count_;
  // Opened without a frame, so that the effect and the shadow are done here and the panel goes on
  // top at once. The panel's frame colour comes from fill_attr; frame_attr waits in the entry for
  // the closing animation.
  OpenWindow(box, fill_attr, frame_attr, 0, shadow, effect);
  // A refused window draws nothing: a panel over the window below would stay
  // on the screen after that window closes.
  if (count_ == before) return;
  DrawPanel(con_, box, fill_attr, style, CloseEffect::None, edge);
  // With the framed style the text window loses one cell on each side, and edge texts move in from
  // the corners.
  TopEntry().style = style;
  ApplyWindow(TopEntry());
}

void WindowStack::OpenDialog(const Rect& box, int outer_height, std::uint8_t attr,
                             ShadowType shadow, CloseEffect effect) {
  if (Refuse()) return;
  RecordCursor();
  ++count_;
  // Leaves room for the outer panel, one row above and two columns to the left.
  const int row = std::max(box.top, 2);
  const int col = std::max(box.left, 3);
  int height = std::min(box.Height(), con_.Rows() - 2);
  const int width = std::min(box.Width(), con_.Columns() - 4);
  // On 25 rows, an inner box at row 20 and 10 high with an outer height of 12 would end on row 30.
  // The outer height falls to 7 and the inner one to 5, giving rows 19 to 25 and 20 to 24.
  if (outer_height <= height) outer_height = height + 2;
  while (row + outer_height - 2 > con_.Rows()) --outer_height;
  if (outer_height <= height) height = outer_height - 2;
  const Rect inner = Rect::Sized({row, col}, height, width);
  WindowEntry& e = TopEntry();
  e = WindowEntry{EntryBox(inner), outer_height, attr, attr, kStyleDialog, shadow, effect, Pos{}};
  SaveRect(con_, ClipArea(SaveAreaOf(e)), true, saved_[static_cast<std::size_t>(count_)]);
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  const Rect outer = Rect::Sized({row - 1, col - 2}, outer_height, width + 4);
  DrawPanel(con_, outer, attr, 3, effect, LitEdges::TopLeft);
  DrawPanel(con_, inner, attr, 3, CloseEffect::None, LitEdges::BottomRight);
  DrawShadow(con_, outer, kShadowAttr, shadow);
  ApplyWindow(e);
  SetCursorAt(con_, {1, 1});
  SetCursorShape(con_, shape);
}

void WindowStack::CloseWindow() {
  if (count_ == 0) return;
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  WindowEntry& e = TopEntry();
  const Rect area = ClipArea(SaveAreaOf(e));
  RectBuffer& slot = saved_[static_cast<std::size_t>(count_)];
  int style = e.style;
  if (style == kStyleDialog || style == 12) style = 3;
  if (e.effect == CloseEffect::Animated && e.box.Height() >= 1 && e.box.Width() >= 1) {
    // The goal is the first box an opening draws: the middle, grown once.
    Growth target = StartBox(e.box);
    GrowOnce(target, e.box);
    // Bottom and right are exclusive here, as in Growth.
    int top = e.box.top, bottom = e.box.bottom + 1, left = e.box.left, right = e.box.right + 1;
    const int step = target.step;
    const int step_ms = AnimationStepMs(con_);
    do {
      if (target.top > top) ++top;
      if (target.bottom < bottom) --bottom;
      if (target.left > left) left += step;
      if (target.left < left) left = target.left;
      if (target.right < right) right -= step;
      if (target.right > right) right = target.right;
      // The covered cells come back at each step before the smaller box is drawn; otherwise the
      // edges of the larger one would stay. The copy is kept for the next step.
      RestoreRect(con_, area, false, slot);
      DrawBox(con_, Rect::Sized({top, left}, bottom - top, right - left), e.fill_attr, e.frame_attr,
              style);
      con_.WaitMs(step_ms);
    } while (!(left == target.left && right == target.right && top == target.top &&
               bottom == target.bottom));
  }
  RestoreRect(con_, area, true, slot);
  slot.reset();
  --count_;
  const WindowEntry& below = TopEntry();
  ApplyWindow(below);
  SetCursorAt(con_, below.saved_cursor);
  SetCursorShape(con_, shape);
}

void WindowStack::CloseWindowPlain() {
  if (count_ == 0) return;
  TopEntry().effect = CloseEffect::None;
  CloseWindow();
}

void WindowStack::CloseAllWindows() {
  while (count_ > 0) CloseWindow();
}

void WindowStack::CloseAllPlain() {
  while (count_ > 0) CloseWindowPlain();
}

void WindowStack::ClearWindow() {
  // With no window open the bare screen is left as it is.
  if (count_ == 0) return;
  const WindowEntry& e = Top();
  Rect in = e.box;
  if (e.style != 0) in = Rect{in.top + 1, in.left + 1, in.bottom - 1, in.right - 1};
  for (int r = in.top; r <= in.bottom; ++r) {
    PutRun(con_, {r, in.left}, in.Width(), e.fill_attr, ' ', false);
  }
  SetCursorAt(con_, in.TopLeft());
}

void WindowStack::WriteEdge(EdgeRow where, EdgeAlign align, std::uint8_t attr,
                            std::string_view text) {
  WriteEdgeShifted(where, align, EdgeShift::None, attr, text);
}

void WindowStack::WriteEdgeShifted(EdgeRow where, EdgeAlign align, EdgeShift shift,
                                   std::uint8_t attr, std::string_view text) {
  const Rect& box = Top().box;
  int row = where == EdgeRow::Bottom ? box.bottom : box.top;
  if (shift == EdgeShift::Up) --row;
  if (shift == EdgeShift::Down) ++row;
  // In a framed box at column 10 and 30 wide, 5 characters start at column 12 on the left, 23 in
  // the centre and 32 on the right.
  const int m = Top().style != 0 ? 2 : 0;
  const int len = static_cast<int>(text.size());
  int col;
  if (align == EdgeAlign::Left) {
    col = box.left + m;
  } else if (align == EdgeAlign::Right) {
    col = box.left + box.Width() - (len + m + 1);
  } else {
    col = box.left + 1 + (box.Width() - (len + 1)) / 2;
  }
  PutClipped(con_, {row, col}, attr, text);
}

void WindowStack::NoticeBox(Pos at, std::uint8_t fill_attr, std::uint8_t frame_attr,
                            std::uint8_t text_attr, std::string_view text) {
  const int len = static_cast<int>(text.size());
  // Three rows and four extra columns give the text a frame and one blank on each side. The box
  // stays open until the caller closes it.
  OpenFramedWindow(Rect::Sized(at, 3, len + 4), fill_attr, frame_attr, 3, ShadowType::Right,
                   CloseEffect::Animated, LitEdges::BottomRight);
  const Pos text_at{at.row + 1, at.col + 2};
  AnimatedWrite(con_, text_at, text_attr, 10, TextAnimation::Unfold, text);
  // The blink bit comes after the animation, over the finished text.
  WriteAt(con_, text_at, static_cast<std::uint8_t>(text_attr | con_.BlinkBit()), text);
}

void WindowStack::CentredNotice(std::uint8_t fill_attr, std::uint8_t frame_attr,
                                std::uint8_t text_attr, std::string_view text) {
  const int len = static_cast<int>(text.size());
  // On 80 x 25, 20 characters get a box on rows 10 to 12 and columns 30 to 53.
  NoticeBox({con_.Rows() / 2 - 2, (con_.Columns() - len + 1) / 2}, fill_attr, frame_attr, text_attr,
            text);
}

}  // namespace tavo::ui
