#include "ui/windows.h"

#include <algorithm>
#include <string>

namespace tavo::ui {

namespace {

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
void PutRun(Console& con, int row, int col, int count, std::uint8_t attr, std::uint8_t ch,
            bool attrs_only) {
  if (row < 1 || row > con.Rows()) return;
  int first = std::max(col, 1);
  int last = std::min(col + count - 1, con.Columns());
  for (int c = first; c <= last; ++c) {
    Cell& cell = con.At(row, c);
    if (!attrs_only) cell.ch = ch;
    cell.attr = attr;
  }
}

// Text on one row, clipped to the screen.
void PutClipped(Console& con, int row, int col, std::uint8_t attr, std::string_view text) {
  if (row < 1 || row > con.Rows()) return;
  for (char c : text) {
    if (col >= 1 && col <= con.Columns())
      con.At(row, col) = Cell{static_cast<std::uint8_t>(c), attr};
    ++col;
  }
}

}  // namespace

const FrameChars& FrameStyleChars(int style) {
  if (style < 0 || style > 12) return kBlankFrame;
  return kFrameStyles[style];
}

int AnimationStepMs(const Console& con) { return con.DisplayType() == 1 ? 20 : 10; }

void FillRect(Console& con, int y1, int x1, int y2, int x2, std::uint8_t attr, std::uint8_t ch) {
  x2 = std::min(x2, con.Columns());
  for (int r = y1; r <= y2; ++r) PutRun(con, r, x1, x2 - x1 + 1, attr, ch, false);
  SetCursorAt(con, 1, 1);
}

void AttrRect(Console& con, int y1, int x1, int y2, int x2, std::uint8_t attr) {
  x2 = std::min(x2, con.Columns());
  for (int r = y1; r <= y2; ++r) PutRun(con, r, x1, x2 - x1 + 1, attr, 0, true);
}

void FrameBox(Console& con, const FrameChars& chars, int x1, int y1, int x2, int y2,
              std::uint8_t frame_attr, std::uint8_t title_attr, std::string_view title) {
  const int w = x2 > x1 ? x2 - x1 + 1 : 0;
  const int inner = x2 > x1 ? w - 2 : 0;
  std::string line;
  line += static_cast<char>(chars[0]);
  line.append(static_cast<std::size_t>(inner), static_cast<char>(chars[4]));
  line += static_cast<char>(chars[2]);
  PutClipped(con, y1, x1, frame_attr, line);
  for (int r = y1 + 1; r <= y2 - 1; ++r) {
    PutRun(con, r, x1, 1, frame_attr, chars[6], false);
    PutRun(con, r, x2, 1, frame_attr, chars[7], false);
  }
  line.clear();
  line += static_cast<char>(chars[1]);
  line.append(static_cast<std::size_t>(inner), static_cast<char>(chars[5]));
  line += static_cast<char>(chars[3]);
  PutClipped(con, y2, x1, frame_attr, line);
  if (!title.empty()) {
    title = title.substr(0, static_cast<std::size_t>(std::max(inner, 0)));
    PutClipped(con, y1, x1 + (w - static_cast<int>(title.size())) / 2, title_attr, title);
  }
}

void DrawBox(Console& con, int row, int col, int height, int width, std::uint8_t fill_attr,
             std::uint8_t frame_attr, int style) {
  if (height < 2 || width < 2) return;
  if (style == 0) {
    FillRect(con, row, col, row + height - 1, col + width - 1, fill_attr, ' ');
    return;
  }
  FrameBox(con, FrameStyleChars(style), col, row, col + width - 1, row + height - 1, frame_attr,
           frame_attr, {});
  FillRect(con, row + 1, col + 1, row + height - 2, col + width - 2, fill_attr, ' ');
}

void DrawPanel(Console& con, int row, int col, int height, int width, std::uint8_t attr, int style,
               int effect, int edge) {
  const std::uint8_t frame = SetColourPart(0, attr, 0);
  if (effect == kEffectNone) {
    DrawBox(con, row, col, height, width, attr, frame, style);
  } else {
    ExplodeBox(con, row, col, height, width, attr, frame, style);
  }
  const std::uint8_t lit = SetColourPart(15, attr, 0);
  if (edge == kEdgeTopLeft) {
    PutRun(con, row, col, width - 1, lit, 0, true);
    for (int r = row; r <= row + height - 1; ++r) PutRun(con, r, col, 1, lit, 0, true);
  } else if (edge == kEdgeBottomRight) {
    PutRun(con, row + height - 1, col + 1, width - 1, lit, 0, true);
    for (int r = row; r <= row + height - 1; ++r) PutRun(con, r, col + width - 1, 1, lit, 0, true);
  }
}

void DrawShadow(Console& con, int row, int col, int height, int width, std::uint8_t a, int type) {
  const int l = col > 3 ? 2 : 1;
  const int r = col + width < con.Columns() - 1 ? 1 : 0;
  // The shadow stays visible on a background of its own colour.
  const std::uint8_t under = ReadAttrAt(con, row + height + 1, col);
  if (under == a && a > 7) {
    a = 7;
  } else if (under == a && a < 8) {
    a = 8;
  }
  if (type == kShadowRight) {
    AttrRect(con, row + 1, col + width, row + height - 1, col + width + r, a);
    AttrRect(con, row + height, col + 2, row + height, col + width + r, a);
  } else if (type == kShadowLeft) {
    AttrRect(con, row + 1, col - l, row + height - 1, col - 1, a);
    AttrRect(con, row + height, col - l, row + height, col + width - 2, a);
  }
}

namespace {

// The box an explosion starts from (bottom and right exclusive), and its step.
struct Growth {
  int top, bottom, left, right, step;
};

Growth StartBox(int row, int col, int height, int width) {
  Growth g{row + height / 2, row + height - height / 2, col + width / 2, col + width - width / 2,
           std::min(width / height + 1, 4)};
  return g;
}

// One step outwards towards the full box.
void GrowOnce(Growth& g, int row, int col, int height, int width) {
  if (g.top > row) --g.top;
  if (g.bottom < row + height) ++g.bottom;
  if (g.left > col) g.left -= g.step;
  if (g.left < col) g.left = col;
  if (g.right < col + width) g.right += g.step;
  if (g.right > col + width) g.right = col + width;
}

}  // namespace

void ExplodeBox(Console& con, int row, int col, int height, int width, std::uint8_t fill_attr,
                std::uint8_t frame_attr, int style) {
  if (height < 1 || width < 1) return;
  Growth g = StartBox(row, col, height, width);
  const int step_ms = AnimationStepMs(con);
  do {
    GrowOnce(g, row, col, height, width);
    DrawBox(con, g.top, g.left, g.bottom - g.top, g.right - g.left, fill_attr, frame_attr, style);
    con.WaitMs(step_ms);
  } while (!(g.top == row && g.bottom == row + height && g.left == col && g.right == col + width));
}

// --- the stack ---

WindowStack::WindowStack(Console& con) : con_(con) { InitWindows(0x07, false); }

void WindowStack::InitWindows(std::uint8_t attr, bool clear) {
  con_.RefreshVideoState();
  if (clear) con_.current_attr = attr;
  entries_.fill(WindowEntry{});
  for (RectBuffer& b : saved_) b.reset();
  count_ = 0;
  WindowEntry& e = entries_[0];
  e.row = 1;
  e.col = 1;
  e.height = con_.Rows();
  e.outer_height = 0;
  e.width = con_.Columns();
  e.fill_attr = con_.current_attr;
  e.frame_attr = con_.current_attr;
  e.style = 0;
  e.shadow = kShadowNone;
  e.effect = kEffectNone;
  e.saved_column = con_.CursorColumn();
  e.saved_row = con_.CursorRow();
  con_.SetTextWindow(1, 1, con_.Columns(), con_.Rows());
  if (clear) con_.ClearTextWindow();
}

bool WindowStack::Refuse() {
  if (count_ < kMaxWindows) return false;
  con_.WriteStdout("\a\aToo Many Windows!\r\n");
  return true;
}

void WindowStack::RecordCursor() {
  TopEntry().saved_column = con_.CursorColumn();
  TopEntry().saved_row = con_.CursorRow();
}

WindowStack::Clipped WindowStack::ClipArea(const Area& a) const {
  return Clipped{std::max(a.left, 1), std::max(a.top, 1),
                 std::min(a.left + a.width - 1, con_.Columns()),
                 std::min(a.top + a.height - 1, con_.Rows())};
}

WindowStack::Area WindowStack::SaveAreaOf(const WindowEntry& e) const {
  Area a{e.row, e.col, e.height, e.width};
  switch (e.shadow) {
    case 13:
    case 15:
    case 17:
    case 18:
      a.left = std::max(e.col - 2, 1);
      a.width = e.width + 2;
      a.height = e.height + 1;
      break;
    case 12:
    case 14:
    case 16:
    case 19:
      a.width = e.width + 2;
      a.height = e.height + 1;
      break;
    default: break;
  }
  if (e.style == kStyleDialog) {
    a.top = std::max(e.row - 1, 1);
    a.height = e.outer_height + 1;
    a.left = std::max(a.left - 2, 1);
    a.width += 4;
  }
  a.top = std::min(a.top, con_.Rows());
  a.height = std::min(a.height, con_.Rows());
  a.left = std::min(a.left, con_.Columns());
  a.width = std::min(a.width, con_.Columns());
  return a;
}

void WindowStack::ApplyWindow(const WindowEntry& e) {
  // An interior that reaches past the screen's edge is cut at the edge, so
  // that text inside it stays on the screen.
  const int inset = e.style == 0 ? 0 : 1;
  con_.SetTextWindow(e.col + inset, e.row + inset,
                     std::min(e.col + e.width - 1 - inset, con_.Columns()),
                     std::min(e.row + e.height - 1 - inset, con_.Rows()));
}

void WindowStack::OpenWindow(int row, int col, int height, int width, std::uint8_t fill_attr,
                             std::uint8_t frame_attr, int style, int shadow, int effect) {
  if (Refuse()) return;
  RecordCursor();
  ++count_;
  WindowEntry& e = TopEntry();
  e = WindowEntry{std::max(row, 1),
                  std::max(col, 1),
                  std::max(height, 1),
                  height,
                  std::max(width, 1),
                  fill_attr,
                  frame_attr,
                  style,
                  shadow,
                  effect,
                  1,
                  1};
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  const Clipped c = ClipArea(SaveAreaOf(e));
  SaveRect(con_, c.x1, c.y1, c.x2, c.y2, true, saved_[static_cast<std::size_t>(count_)]);
  if (effect == kEffectAnimated) {
    ExplodeBox(con_, row, col, height, width, fill_attr, frame_attr, style);
  } else {
    DrawBox(con_, row, col, height, width, fill_attr, frame_attr, style);
  }
  DrawShadow(con_, row, col, height, width, kShadowAttr, shadow);
  ApplyWindow(e);
  SetCursorAt(con_, 1, 1);
  SetCursorShape(con_, shape);
}

void WindowStack::OpenFramedWindow(int row, int col, int height, int width, std::uint8_t fill_attr,
                                   std::uint8_t frame_attr, int style, int shadow, int effect,
                                   int edge) {
  if (style < 2 || style > 4) style = 3;
  const int before = count_;
  OpenWindow(row, col, height, width, fill_attr, frame_attr, 0, shadow, effect);
  // A refused window draws nothing: a panel over the window below would stay
  // on the screen after that window closes.
  if (count_ == before) return;
  DrawPanel(con_, row, col, height, width, fill_attr, style, kEffectNone, edge);
  TopEntry().style = style;
  ApplyWindow(TopEntry());
}

void WindowStack::OpenDialog(int row, int col, int height, int width, int outer_height,
                             std::uint8_t attr, int shadow, int effect) {
  if (Refuse()) return;
  RecordCursor();
  ++count_;
  row = std::max(row, 2);
  col = std::max(col, 3);
  height = std::min(height, con_.Rows() - 2);
  width = std::min(width, con_.Columns() - 4);
  if (outer_height <= height) outer_height = height + 2;
  while (row + outer_height - 2 > con_.Rows()) --outer_height;
  if (outer_height <= height) height = outer_height - 2;
  WindowEntry& e = TopEntry();
  e = WindowEntry{std::max(row, 1),
                  std::max(col, 1),
                  std::max(height, 1),
                  outer_height,
                  std::max(width, 1),
                  attr,
                  attr,
                  kStyleDialog,
                  shadow,
                  effect,
                  1,
                  1};
  const Clipped c = ClipArea(SaveAreaOf(e));
  SaveRect(con_, c.x1, c.y1, c.x2, c.y2, true, saved_[static_cast<std::size_t>(count_)]);
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  DrawPanel(con_, row - 1, col - 2, outer_height, width + 4, attr, 3, effect, kEdgeTopLeft);
  DrawPanel(con_, row, col, height, width, attr, 3, kEffectNone, kEdgeBottomRight);
  DrawShadow(con_, row - 1, col - 2, outer_height, width + 4, kShadowAttr, shadow);
  ApplyWindow(e);
  SetCursorAt(con_, 1, 1);
  SetCursorShape(con_, shape);
}

void WindowStack::CloseWindow() {
  if (count_ == 0) return;
  std::uint16_t shape = 0;
  HideCursorSaving(con_, shape);
  WindowEntry& e = TopEntry();
  const Clipped c = ClipArea(SaveAreaOf(e));
  RectBuffer& slot = saved_[static_cast<std::size_t>(count_)];
  int style = e.style;
  if (style == kStyleDialog || style == 12) style = 3;
  if (e.effect == kEffectAnimated && e.height >= 1 && e.width >= 1) {
    Growth target = StartBox(e.row, e.col, e.height, e.width);
    GrowOnce(target, e.row, e.col, e.height, e.width);
    int top = e.row, bottom = e.row + e.height, left = e.col, right = e.col + e.width;
    const int step = target.step;
    const int step_ms = AnimationStepMs(con_);
    do {
      if (target.top > top) ++top;
      if (target.bottom < bottom) --bottom;
      if (target.left > left) left += step;
      if (target.left < left) left = target.left;
      if (target.right < right) right -= step;
      if (target.right > right) right = target.right;
      RestoreRect(con_, c.x1, c.y1, c.x2, c.y2, false, slot);
      DrawBox(con_, top, left, bottom - top, right - left, e.fill_attr, e.frame_attr, style);
      con_.WaitMs(step_ms);
    } while (!(left == target.left && right == target.right && top == target.top &&
               bottom == target.bottom));
  }
  RestoreRect(con_, c.x1, c.y1, c.x2, c.y2, true, slot);
  slot.reset();
  --count_;
  const WindowEntry& below = TopEntry();
  ApplyWindow(below);
  SetCursorAt(con_, below.saved_row, below.saved_column);
  SetCursorShape(con_, shape);
}

void WindowStack::CloseWindowPlain() {
  if (count_ == 0) return;
  TopEntry().effect = kEffectNone;
  CloseWindow();
}

void WindowStack::CloseAllWindows() {
  while (count_ > 0) CloseWindow();
}

void WindowStack::CloseAllPlain() {
  while (count_ > 0) CloseWindowPlain();
}

void WindowStack::ClearWindow() {
  if (count_ == 0) return;
  const WindowEntry& e = Top();
  int x1 = e.col, y1 = e.row, x2 = e.col + e.width - 1, y2 = e.row + e.height - 1;
  if (e.style != 0) {
    ++x1;
    ++y1;
    --x2;
    --y2;
  }
  for (int r = y1; r <= y2; ++r) PutRun(con_, r, x1, x2 - x1 + 1, e.fill_attr, ' ', false);
  SetCursorAt(con_, y1, x1);
}

void WindowStack::WriteEdge(int where, int align, std::uint8_t attr, std::string_view text) {
  WriteEdgeShifted(where, align, 0, attr, text);
}

void WindowStack::WriteEdgeShifted(int where, int align, int shift, std::uint8_t attr,
                                   std::string_view text) {
  const WindowEntry& e = Top();
  int row = where == 5 ? e.row + e.height - 1 : e.row;
  if (shift == 1) --row;
  if (shift == 2) ++row;
  const int m = e.style != 0 ? 2 : 0;
  const int len = static_cast<int>(text.size());
  int col;
  if (align == 7) {
    col = e.col + m;
  } else if (align == 8) {
    col = e.col + e.width - (len + m + 1);
  } else {
    col = e.col + 1 + (e.width - (len + 1)) / 2;
  }
  PutClipped(con_, row, col, attr, text);
}

int WindowStack::WindowLeft() const { return Top().col; }
int WindowStack::WindowRight() const { return Top().col + Top().width - 1; }
int WindowStack::WindowTop() const { return Top().row; }
int WindowStack::WindowBottom() const { return Top().row + Top().height - 1; }

void WindowStack::NoticeBox(int row, int col, std::uint8_t fill_attr, std::uint8_t frame_attr,
                            std::uint8_t text_attr, std::string_view text) {
  const int len = static_cast<int>(text.size());
  OpenFramedWindow(row, col, 3, len + 4, fill_attr, frame_attr, 3, kShadowRight, kEffectAnimated,
                   kEdgeBottomRight);
  AnimatedWrite(con_, row + 1, col + 2, text_attr, 10, 0, text);
  WriteAt(con_, row + 1, col + 2, static_cast<std::uint8_t>(text_attr | con_.BlinkBit()), text);
}

void WindowStack::CentredNotice(std::uint8_t fill_attr, std::uint8_t frame_attr,
                                std::uint8_t text_attr, std::string_view text) {
  const int len = static_cast<int>(text.size());
  NoticeBox(con_.Rows() / 2 - 2, (con_.Columns() - len + 1) / 2, fill_attr, frame_attr, text_attr,
            text);
}

}  // namespace tavo::ui
