// The screen layer: cell writes with one, two or three attributes, "~" texts,
// animated text, whole-screen and rectangle copies, cursor shapes and the
// keyboard, all on the console's screen memory and key buffer.
//
// Places are Pos and Rect, row before column, counted from 1; all are
// absolute screen positions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/key_map.h"

namespace tavo::ui {

using platform::Cell;
using platform::Console;
using platform::KeyWord;
using platform::Pos;
using platform::Rect;

// --- key codes: the character of a key, or 128 + scan code without one ---
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyF1 = 187;
inline constexpr std::uint8_t kKeyF10 = 196;
inline constexpr std::uint8_t kKeyHome = 199;
inline constexpr std::uint8_t kKeyUp = 200;
inline constexpr std::uint8_t kKeyPgUp = 201;
inline constexpr std::uint8_t kKeyLeft = 203;
inline constexpr std::uint8_t kKeyRight = 205;
inline constexpr std::uint8_t kKeyEnd = 207;
inline constexpr std::uint8_t kKeyDown = 208;
inline constexpr std::uint8_t kKeyPgDn = 209;
inline constexpr std::uint8_t kKeyIns = 210;
inline constexpr std::uint8_t kKeyDel = 211;
inline constexpr std::uint8_t kKeyCtrlLeft = 243;
inline constexpr std::uint8_t kKeyCtrlRight = 244;

// KeyWords as the keyboard delivers them.
constexpr KeyWord CharKey(std::uint8_t ch, std::uint8_t scan = 0) {
  return static_cast<KeyWord>((scan << 8) | ch);
}
constexpr KeyWord ExtendedKey(std::uint8_t scan) { return static_cast<KeyWord>(scan << 8); }
// The KeyWord that reads back as `code`: codes below 128 as characters,
// the others as extended keys (scan code = code - 128). For key scripts.
constexpr KeyWord KeyWordFor(std::uint8_t code) {
  return code < 128 ? CharKey(code) : ExtendedKey(static_cast<std::uint8_t>(code - 128));
}
// The KeyCode of a KeyWord.
using platform::KeyCodeOf;

// --- sizes ---
inline int ScreenRows(const Console& con) { return con.Rows(); }
inline int ScreenColumns(const Console& con) { return con.Columns(); }
inline int ScreenBytes(const Console& con) { return con.ScreenBytes(); }
inline int MidRow(const Console& con) { return con.Rows() / 2; }
inline int MidColumn(const Console& con) { return con.Columns() / 2; }

// --- writes ---
void WriteAt(Console& con, Pos at, std::uint8_t attr, std::string_view text);
// Characters 1 and 2 in `text` switch to attr1 and attr2 and back.
void WriteFlexAt(Console& con, Pos at, std::uint8_t attr0, std::uint8_t attr1, std::uint8_t attr2,
                 std::string_view text);
// Each "~" toggles between normal_attr (at the start) and hi_attr; "~" is not shown.
void WriteTilde(Console& con, Pos at, std::uint8_t hi_attr, std::uint8_t normal_attr,
                std::string_view text);
// Unfold shows the text growing from its middle outwards, Fold takes it away
// from the middle until the field is blank; each step waits step_ms.
enum class TextAnimation : std::uint8_t { Unfold = 0, Fold = 1 };
void AnimatedWrite(Console& con, Pos at, std::uint8_t attr, int step_ms, TextAnimation mode,
                   std::string_view text);

// --- attributes ---
// Foreground and background exchanged, bit 7 cleared.
std::uint8_t ReverseAttr(std::uint8_t a);
// `a` with its foreground, or its background (bit 7 kept), set to `colour`.
// A result of 0 is given as 07h.
enum class ColourPart : std::uint8_t { Foreground = 0, Background = 1 };
std::uint8_t SetColourPart(int colour, std::uint8_t a, ColourPart which);
// The attribute of a cell; 0 for a cell outside the screen.
std::uint8_t ReadAttrAt(const Console& con, Pos at);

// --- cursor ---
void SetCursorAt(Console& con, Pos at);
std::uint16_t GetCursorShape(const Console& con);
void SetCursorShape(Console& con, std::uint16_t shape);
void HideCursorSaving(Console& con, std::uint16_t& shape);

// --- copies of the screen ---
// A whole-screen copy with cursor and attribute. `buffer` empty: holds nothing.
struct ScreenSave {
  std::optional<std::vector<Cell>> buffer;
  std::uint16_t cursor_pos = 0;
  std::uint8_t attr = 0;
  std::uint16_t shape = 0;
};
// On a failed allocation (the free-memory figure below the screen's size):
// a 220 Hz beep of 200 ms, " Out Of Memory !! " on the bottom row, 5 s wait,
// and nothing saved.
void SaveScreen(Console& con, ScreenSave& save);
// Puts back what `save` holds (nothing when empty); `save` is empty afterwards.
void RestoreScreen(Console& con, ScreenSave& save);

// A rectangle copy: the cells of the rectangle, row after row.
using RectBuffer = std::optional<std::vector<Cell>>;
// With `allocate`, a buffer is made first (on failure the out-of-memory
// notice above and nothing copied); otherwise the existing buffer is
// overwritten from its start.
void SaveRect(Console& con, const Rect& area, bool allocate, RectBuffer& buffer);
// Takes cells from the buffer's start; with `free` the buffer is released.
void RestoreRect(Console& con, const Rect& area, bool free, RectBuffer& buffer);

using ScreenRow = std::array<Cell, platform::kScreenColumns>;
void ReadScreenRow(const Console& con, int row, ScreenRow& out);
void WriteScreenRow(Console& con, int row, const ScreenRow& in);

// AdapterKind: 6 (VGA with colour display), 5 on a monochrome display.
int DetectAdapter(const Console& con);

// --- keyboard ---
bool KeyWaiting(Console& con);
bool TryReadKey(Console& con, KeyWord& key);
// Waits (yielding) until a key comes.
KeyWord WaitKeyWord(Console& con);
std::uint8_t ReadKeyCode(Console& con);
// The KeyCode of the first waiting key, not taken; 0 when none waits.
std::uint8_t PeekKeyCode(Console& con);
// Takes the first waiting key only when its KeyCode is `code`.
bool TakeKeyIf(Console& con, std::uint8_t code);
void FlushKeys(Console& con);

}  // namespace tavo::ui
