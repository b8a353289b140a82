/*
 * Puts a thin layer over the console for texts, colours, cursor shapes, copies of the screen and
 * keys. The functions hold no state of their own: what is saved goes into a buffer the caller
 * owns, and a restore needs the same buffer and, for a rectangle, the same area. The window stack
 * draws and keeps what it covers through these calls. Waiting for a key means polling the
 * console's buffer, and ReadKeyCode turns the KeyWord that comes into a one-byte code.
 */
#include "ui/screen.h"

#include "platform/memory.h"

namespace tavo::ui {

void WriteAt(Console& con, Pos at, std::uint8_t attr, std::string_view text) {
  con.PutText(at, attr, text);
}

void WriteFlexAt(Console& con, Pos at, std::uint8_t attr0, std::uint8_t attr1, std::uint8_t attr2,
                 std::string_view text) {
  const std::uint8_t attrs[4] = {attr0, attr1, attr2, attr0};
  con.PutFlexText(at, attrs, text);
}

void WriteTilde(Console& con, Pos at, std::uint8_t hi_attr, std::uint8_t normal_attr,
                std::string_view text) {
  std::uint8_t attr = normal_attr;
  // The marks take no column: "~F1~ Help" writes "F1" in hi_attr at the start column and " Help"
  // in normal_attr two columns on.
  for (std::size_t p = text.find('~'); p != std::string_view::npos; p = text.find('~')) {
    if (p > 0) con.PutText(at, attr, text.substr(0, p));
    text.remove_prefix(p + 1);
    at.col += static_cast<int>(p);
    attr = attr == normal_attr ? hi_attr : normal_attr;
  }
  con.PutText(at, attr, text);
}

namespace {

// `s` centred in `width` columns: blanks around it, or `s` itself when it fills them.
std::string CentredIn(const std::string& s, int width) {
  const int len = static_cast<int>(s.size());
  if (len >= width) return s;
  std::string out(static_cast<std::size_t>(width), ' ');
  // An odd blank goes to the right: 2 characters in 5 columns get 1 blank before and 2 after.
  out.replace(static_cast<std::size_t>((width - len) / 2), s.size(), s);
  return out;
}

}  // namespace

void AnimatedWrite(Console& con, Pos at, std::uint8_t attr, int step_ms, TextAnimation mode,
                   std::string_view text) {
  const int len = static_cast<int>(text.size());
  if (mode == TextAnimation::Unfold) {
    std::string shown;
    do {
      const int n = static_cast<int>(shown.size());
      if (n < len) {
        const int m = n + 1;
        const int front = m / 2;
        // The ends of the text come first and meet in the middle: "ABCD" shows as "D", "AD",
        // "ACD", "ABCD". At full length the two parts make up the text, which ends the loop; an
        // empty text ends after one wait.
        shown = std::string(text.substr(0, front)) +
                std::string(text.substr(static_cast<std::size_t>(len - (m - front))));
      }
      con.PutText({at.row, at.col + len / 2 - static_cast<int>(shown.size()) / 2}, attr, shown);
      con.WaitMs(step_ms);
    } while (shown != text);
  } else if (mode == TextAnimation::Fold) {
    std::string shown(text);
    while (shown.size() > 1) {
      // Drops the character left of the middle: "ABCD", "ACD", "CD", "D". The padding to the full
      // width wipes the outer letters of the step before.
      shown.erase(shown.size() / 2 - 1, 1);
      con.PutText(at, attr, CentredIn(shown, len));
      con.WaitMs(step_ms);
    }
    con.PutText(at, attr, CentredIn("  ", len));
  }
}

std::uint8_t ReverseAttr(std::uint8_t a) {
  // 1Eh gives 61h: the halves change places to E1h, then bit 7 is dropped.
  return static_cast<std::uint8_t>(((a << 4) | (a >> 4)) & 0x7F);
}

std::uint8_t SetColourPart(int colour, std::uint8_t a, ColourPart which) {
  int r = a;
  if (which == ColourPart::Foreground) {
    // The colour is added, so it must be 0 to 15; a larger one would carry into the background.
    r = (a & 0xF0) + colour;
  } else if (which == ColourPart::Background) {
    r = ((colour << 4) + (a & 0x0F)) | (a & 0x80);
  }
  r &= 0xFF;
  // Black on black could not be read; this also keeps DrawPanel's black frame visible on a black
  // background.
  return static_cast<std::uint8_t>(r == 0 ? 0x07 : r);
}

std::uint8_t ReadAttrAt(const Console& con, Pos at) {
  if (at.row < 1 || at.row > con.Rows() || at.col < 1 || at.col > con.Columns()) return 0;
  return con.At(at).attr;
}

void SetCursorAt(Console& con, Pos at) { con.MoveCursor(at); }

std::uint16_t GetCursorShape(const Console& con) {
  const std::uint16_t shape = con.CursorShape();
  if (shape == 0x0607 && con.VideoMode() == 7) return 0x0C0D;
  return shape;
}

void SetCursorShape(Console& con, std::uint16_t shape) { con.SetCursorShape(shape); }

void HideCursorSaving(Console& con, std::uint16_t& shape) {
  shape = GetCursorShape(con);
  con.HiddenCursor();
}

namespace {

bool CanAllocate(long bytes) { return platform::LargestFreeBlock() >= bytes; }

void OutOfMemoryNotice(Console& con) {
  con.SpeakerTone(220);
  con.WaitMs(200);
  con.SpeakerOff();
  con.PutText({con.Rows(), 1}, con.current_attr, " Out Of Memory !! ");
  con.WaitMs(5000);
}

}  // namespace

void SaveScreen(Console& con, ScreenSave& save) {
  // The free memory is checked before anything is copied; on failure an earlier copy in `save` is
  // dropped too.
  if (!CanAllocate(ScreenBytes(con))) {
    OutOfMemoryNotice(con);
    save.buffer.reset();
    return;
  }
  con.GetCursorState(save.cursor_pos, save.shape);
  std::vector<Cell> cells(static_cast<std::size_t>(con.Rows()) * platform::kScreenColumns);
  for (int r = 1; r <= con.Rows(); ++r) {
    con.CopyCellsOut({r, 1}, platform::kScreenColumns,
                     cells.data() + static_cast<std::size_t>(r - 1) * platform::kScreenColumns);
  }
  save.attr = con.current_attr;
  save.buffer = std::move(cells);
}

void RestoreScreen(Console& con, ScreenSave& save) {
  if (save.buffer) {
    const std::vector<Cell>& cells = *save.buffer;
    // A copy taken before a change of screen size puts back what still fits.
    const int rows =
        std::min<int>(con.Rows(), static_cast<int>(cells.size()) / platform::kScreenColumns);
    for (int r = 1; r <= rows; ++r) {
      con.CopyCellsIn({r, 1}, platform::kScreenColumns,
                      cells.data() + static_cast<std::size_t>(r - 1) * platform::kScreenColumns);
    }
    con.SetCursorState(save.cursor_pos, save.shape);
    con.current_attr = save.attr;
  }
  save.buffer.reset();
}

// The area is not cut to the screen here; the window stack clips it before calling.
void SaveRect(Console& con, const Rect& area, bool allocate, RectBuffer& buffer) {
  const int width = area.Width();
  const int height = area.Height();
  const long size = width > 0 && height > 0 ? static_cast<long>(width) * height : 0;
  if (allocate) {
    // Two bytes per cell: character and attribute.
    if (!CanAllocate(size * 2)) {
      OutOfMemoryNotice(con);
      buffer.reset();
      return;
    }
    buffer.emplace(static_cast<std::size_t>(size));
  }
  if (!buffer || size == 0) return;
  if (buffer->size() < static_cast<std::size_t>(size))
    buffer->resize(static_cast<std::size_t>(size));
  Cell* out = buffer->data();
  for (int r = area.top; r <= area.bottom; ++r, out += width) {
    con.CopyCellsOut({r, area.left}, width, out);
  }
}

void RestoreRect(Console& con, const Rect& area, bool free, RectBuffer& buffer) {
  if (!buffer) return;
  const int width = area.Width();
  const int height = area.Height();
  // The buffer has no record of its shape, so the area must be the one it was saved with. When the
  // buffer is too small for the area, nothing is drawn.
  if (width > 0 && height > 0 &&
      buffer->size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    const Cell* in = buffer->data();
    for (int r = area.top; r <= area.bottom; ++r, in += width) {
      con.CopyCellsIn({r, area.left}, width, in);
    }
  }
  if (free) buffer.reset();
}

void ReadScreenRow(const Console& con, int row, ScreenRow& out) {
  con.CopyCellsOut({row, 1}, platform::kScreenColumns, out.data());
}

void WriteScreenRow(Console& con, int row, const ScreenRow& in) {
  con.CopyCellsIn({row, 1}, platform::kScreenColumns, in.data());
}

int DetectAdapter(const Console& con) { return con.Monochrome() ? 5 : 6; }

bool KeyWaiting(Console& con) { return con.KeyWaiting(); }

bool TryReadKey(Console& con, KeyWord& key) { return con.TryReadKey(key); }

KeyWord WaitKeyWord(Console& con) {
  KeyWord k = 0;
  while (!con.TryReadKey(k)) con.YieldTime();
  return k;
}

std::uint8_t ReadKeyCode(Console& con) { return KeyCodeOf(WaitKeyWord(con)); }

std::uint8_t PeekKeyCode(Console& con) {
  KeyWord k = 0;
  return con.PeekKey(k) ? KeyCodeOf(k) : 0;
}

bool TakeKeyIf(Console& con, std::uint8_t code) {
  KeyWord k = 0;
  // A key with another code stays in the buffer for the next reader.
  if (!con.PeekKey(k) || KeyCodeOf(k) != code) return false;
  con.DropKey();
  return true;
}

void FlushKeys(Console& con) { con.FlushKeys(); }

}  // namespace tavo::ui
