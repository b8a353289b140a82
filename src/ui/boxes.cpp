/*
 * Sounds tones and paints push buttons, a one-key message box and a progress bar straight onto the
 * console. A timed tone is ToneOn, DelayMs and ToneOff in turn, so the caller waits until it is
 * over. DrawButton paints what InitButton stored; PressButton saves the rows it is about to
 * change, paints the pressed look, waits and puts the rows back. MessageBox joins these steps
 * around one key taken through the Ui's key hook, between saving and restoring the screen.
 */
#include "ui/boxes.h"

#include <algorithm>

#include "ui/ui.h"
#include "ui/windows.h"

namespace tavo::ui {

void CalibrateDelay(Console&) {}

void DelayMs(Console& con, int ms) { con.WaitMs(ms); }

void ToneOn(Console& con, int hz) { con.SpeakerTone(hz); }

void ToneOff(Console& con) { con.SpeakerOff(); }

void Tone(Console& con, int hz, int ms) {
  ToneOn(con, hz);
  DelayMs(con, ms);
  ToneOff(con);
}

void ErrorBeep(Console& con) {
  ToneOn(con, 150);
  DelayMs(con, 100);
  ToneOn(con, 400);
  DelayMs(con, 100);
  ToneOff(con);
}

void Chirp(Console& con) {
  for (int hz = 1001; hz <= 1150; ++hz) ToneOn(con, hz);
  ToneOff(con);
}

void Click(Console& con) { Tone(con, 800, 75); }

// The bell without the tone's 200 ms: a paste that runs past the end of a
// field is refused key by key, and must not hold the program for each.
void RefusalBeep(Console& con) {
  con.SpeakerTone(220);
  con.SpeakerOff();
}

std::string_view BoolText(int value, BoolWords kind) {
  static constexpr std::string_view kWords[8][2] = {
      {"ON", "OFF"},     {"YES", "NO"},      {"TRUE", "FALSE"},    {"UP", "DOWN"},
      {"START", "STOP"}, {"RETRY", "ABORT"}, {"CONTINUE", "STOP"}, {"~R~ight", "~L~eft"},
  };
  // Only the lowest bit of `value` counts: 3 and -1 give the first word, 0 and 2 the second.
  // `kind` is used as the row number without a check, so the rows must stay in the order of the
  // BoolWords values.
  return kWords[static_cast<int>(kind)][(value & 1) != 0 ? 0 : 1];
}

void InitButton(Console& con, Button& b, Pos at, std::uint8_t attr1, std::uint8_t attr2,
                ButtonStyle style, std::string_view text, ButtonShadow shadow_side, bool draw) {
  b.at = at;
  b.attr1 = attr1;
  b.attr2 = attr2;
  b.style = style;
  b.text = std::string(text.substr(0, 255));
  // The shadow, the panel and the pressed look are all sized by vis_len, so it must follow a
  // change of the text: "~R~ight" is 7 characters with 2 tildes and gives 5.
  b.vis_len = static_cast<int>(b.text.size() - std::count(b.text.begin(), b.text.end(), '~'));
  b.shadow_side = shadow_side;
  if (draw) DrawButton(con, b);
}

void DrawButton(Console& con, const Button& b) {
  const std::string lower(static_cast<std::size_t>(b.vis_len), '\xDC');
  if (b.style == ButtonStyle::Flat) {
    // The shadow takes its colour from the cell below the first character, so the background must
    // be on the screen before the button is drawn.
    const std::uint8_t s = ReverseAttr(
        SetColourPart(0, ReadAttrAt(con, {b.at.row + 1, b.at.col}), ColourPart::Foreground));
    WriteTilde(con, b.at, b.attr1, b.attr2, b.text);
    if (b.shadow_side == ButtonShadow::Left) {
      WriteAt(con, {b.at.row, b.at.col - 1}, s, "\xDF");
      WriteAt(con, {b.at.row + 1, b.at.col - 1}, s, lower);
    } else {
      WriteAt(con, {b.at.row, b.at.col + b.vis_len}, s, "\xDF");
      WriteAt(con, {b.at.row + 1, b.at.col + 1}, s, lower);
    }
  } else if (b.style == ButtonStyle::Framed) {
    // The panel is four columns wider than the text, two on each side. attr1 and attr2 go to
    // WriteTilde in the opposite order to the flat style, as attr2 is also the panel's.
    DrawPanel(con, Rect::Sized(b.at, 3, b.vis_len + 4), b.attr2, 3, CloseEffect::None,
              LitEdges::TopLeft);
    WriteTilde(con, {b.at.row + 1, b.at.col + 2}, b.attr2, b.attr1, b.text);
  }
}

namespace {

void SaveRows(const Console& con, int first, int n, ScreenRow* rows) {
  for (int i = 0; i < n; ++i) {
    // Rows off the screen are skipped here and by the same test in PutRowsBack, so a row that was
    // not read is not written either.
    if (first + i >= 1 && first + i <= con.Rows()) ReadScreenRow(con, first + i, rows[i]);
  }
}

void PutRowsBack(Console& con, int first, int n, const ScreenRow* rows) {
  for (int i = 0; i < n; ++i) {
    if (first + i >= 1 && first + i <= con.Rows()) WriteScreenRow(con, first + i, rows[i]);
  }
}

}  // namespace

void PressButton(Console& con, const Button& b) {
  ScreenRow rows[3];
  const std::string blanks(static_cast<std::size_t>(b.vis_len), ' ');
  if (b.style == ButtonStyle::Flat) {
    SaveRows(con, b.at.row, 2, rows);
    if (b.shadow_side == ButtonShadow::Left) {
      // The background is read just outside the shadow: for 5 characters at column 10 the left
      // shadow covers columns 9 to 13 of the row below, and column 15 is read.
      const std::uint8_t b2 = ReadAttrAt(con, {b.at.row + 1, b.at.col + b.vis_len});
      WriteAt(con, {b.at.row, b.at.col - 1}, b2, " ");
      WriteAt(con, {b.at.row + 1, b.at.col - 1}, b2, blanks);
      WriteAt(con, b.at, b2, blanks);
      WriteTilde(con, {b.at.row, b.at.col - 1}, b.attr1, b.attr2, b.text);
    } else {
      const std::uint8_t b2 = ReadAttrAt(con, {b.at.row + 1, b.at.col});
      WriteAt(con, b.at, b2, " ");
      WriteTilde(con, {b.at.row, b.at.col + 1}, b.attr1, b.attr2, b.text);
      WriteAt(con, {b.at.row, b.at.col + b.vis_len + 1}, b2, " ");
      WriteAt(con, {b.at.row + 1, b.at.col + 1}, b2, blanks);
    }
    con.WaitMs(kButtonPressMs);
    PutRowsBack(con, b.at.row, 2, rows);
  } else if (b.style == ButtonStyle::Framed) {
    SaveRows(con, b.at.row, 3, rows);
    DrawPanel(con, Rect::Sized(b.at, 3, b.vis_len + 4), b.attr2, 3, CloseEffect::None,
              LitEdges::BottomRight);
    WriteTilde(con, {b.at.row + 1, b.at.col + 2}, b.attr2, b.attr1, b.text);
    con.WaitMs(kButtonPressMs);
    PutRowsBack(con, b.at.row, 3, rows);
  }
}

void FlexButton(Console& con, Pos at, std::uint8_t attr0, std::uint8_t back_attr,
                std::uint8_t attr1, std::string_view text) {
  const int row = at.row, col = at.col;
  // Codes below 32 are not counted as cells, which keeps the switch characters 1 and 2 out of the
  // shadow's length.
  const int vis_len = static_cast<int>(std::count_if(
      text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 32; }));
  WriteFlexAt(con, at, attr0, attr1, attr1, text);
  const auto s = static_cast<std::uint8_t>((back_attr >> 4) & 0x7F);
  WriteAt(con, {row, col + vis_len}, s, "\xDF");
  WriteAt(con, {row + 1, col + 1}, s, std::string(static_cast<std::size_t>(vis_len), '\xDC'));
}

std::uint8_t MessageBox(Ui& ui, Pos at, std::uint8_t attr, std::string_view text) {
  Console& con = ui.con;
  std::uint16_t shape = 0;
  HideCursorSaving(con, shape);
  ScreenSave save;
  SaveScreen(con, save);
  // The box is four columns wider than its text. It moves left until it ends
  // by column 78, but not past column 1: a text of 76 characters fills the
  // whole row from there, and a longer one is cut to that.
  text = text.substr(0, 76);
  while (static_cast<int>(text.size()) + at.col + 2 > 78 && at.col > 1) --at.col;
  Button b;
  InitButton(con, b, at, static_cast<std::uint8_t>(attr | con.BlinkBit()), attr,
             ButtonStyle::Framed, text, ButtonShadow::Right, true);
  // The caller gets the key only after the press has been shown for kButtonPressMs and the screen
  // is back.
  const std::uint8_t key = ui.ReadKeyHook();
  PressButton(con, b);
  RestoreScreen(con, save);
  SetCursorShape(con, shape);
  return key;
}

int ProgressBar(Console& con, Pos at, int width, std::uint8_t attr, std::int32_t current,
                std::int32_t total) {
  const int row = at.row, col = at.col;
  if (current < 2 && width >= 6) {
    std::string scale = "0%" + std::string(static_cast<std::size_t>(width - 6), '.') + "100%";
    scale.replace(static_cast<std::size_t>(width / 2 - 1), 3, "50%");
    WriteAt(con, {row + 1, col}, attr, scale);
  }
  current = std::min(current, total);
  // current / total x 100 rounded to the nearest whole number, an exact half
  // to the even one. Worked in whole numbers: in binary floating point a
  // half such as 23/40 (57.5) comes out just below and would round down.
  const std::int64_t num = std::int64_t{std::max<std::int32_t>(1, current)} * 100;
  // Both sides are raised to at least 1: this avoids a division by zero, and makes 0 of 0 come out
  // as 100 percent.
  const std::int64_t den = std::max<std::int32_t>(1, total);
  std::int64_t q = num / den;
  const std::int64_t twice_rest = 2 * (num % den);
  // 23 of 40 is 2300 / 40 = 57, rest 20; twice the rest equals 40 and 57 is odd, so it becomes 58.
  if (twice_rest > den || (twice_rest == den && (q & 1) != 0)) ++q;
  const int percent = static_cast<int>(q);
  // The cell count is rounded down: 58 percent of 20 cells is 11. The clamp turns a negative width
  // into an empty bar.
  const int filled = std::clamp(percent * width / 100, 0, std::max(width, 0));
  WriteAt(con, {row, col}, attr, std::string(static_cast<std::size_t>(filled), '\xB1'));
  WriteAt(con, {row, col + filled}, SetColourPart(15, attr, ColourPart::Foreground),
          std::string(static_cast<std::size_t>(std::max(width - filled, 0)), '\xDB'));
  return percent;
}

}  // namespace tavo::ui
