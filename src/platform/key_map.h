// Keys from the terminal as the PC keyboard delivers them: a KeyWord with the
// scan code in the high byte and the character in the low byte (0 for keys
// without a character, so that the key code is 128 + scan code).
#pragma once

#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/console.h"

namespace tavo::platform {

// KeyWords of the keys without a character (scan code << 8).
inline constexpr KeyWord kKeyF1 = 0x3B00;
inline constexpr KeyWord kKeyHome = 0x4700;
inline constexpr KeyWord kKeyUp = 0x4800;
inline constexpr KeyWord kKeyPgUp = 0x4900;
inline constexpr KeyWord kKeyLeft = 0x4B00;
inline constexpr KeyWord kKeyRight = 0x4D00;
inline constexpr KeyWord kKeyEnd = 0x4F00;
inline constexpr KeyWord kKeyDown = 0x5000;
inline constexpr KeyWord kKeyPgDn = 0x5100;
inline constexpr KeyWord kKeyIns = 0x5200;
inline constexpr KeyWord kKeyDel = 0x5300;
inline constexpr KeyWord kKeyCtrlLeft = 0x7300;
inline constexpr KeyWord kKeyCtrlRight = 0x7400;
inline constexpr KeyWord kKeyEsc = 0x011B;
inline constexpr KeyWord kKeyEnter = 0x1C0D;

// One event as the terminal library reports it.
// The key code of an Esc known to stand alone (nothing followed it in time).
inline constexpr int kLoneEscape = -27;
struct TermEvent {
  bool is_key = false;  // true: a key code of the library; false: a Unicode character
  int value = 0;
};

class KeyMap {
 public:
  // A map that knows characters only.
  KeyMap() = default;

  // The map for the terminal the library has set up last: the library's own
  // key codes, and the modified keys (Ctrl-Left, Alt-Up, ...) from the
  // terminal's description. Modified keys the description lacks are taught to
  // the library with the sequences xterm-like terminals send.
  static KeyMap ForCurrentTerminal();

  void Add(int code, KeyWord word) { codes_[code] = word; }
  // The KeyWord of a library key code; 0 when the key means nothing here.
  KeyWord FromKeyCode(int code) const;

  // Appends the KeyWords of `events`, in order. An Esc followed directly by a
  // character that has an Alt key is that Alt key; any other Esc is Esc.
  // Events that mean nothing are dropped.
  void Decode(const std::vector<TermEvent>& events, std::deque<KeyWord>& out) const;

  // The KeyWord of a typed character (US layout scan codes; control
  // characters as the Ctrl keys; DEL as Backspace; other characters by their
  // code page 437 code with scan code 0). 0 when there is no such key, also
  // for the glyphs code page 437 shows for control codes.
  static KeyWord FromChar(char32_t ch);
  // The KeyWord of Alt with the key that types `ch` (letters, digits, "-",
  // "="): that key's Alt scan code, character 0. 0 when there is none.
  static KeyWord AltOf(char32_t ch);

  // Whether the program gets to see `word`. The keys of the enhanced
  // keyboard without a character and with a scan code from 85h on (F11, F12,
  // Ctrl-Up, Ctrl-Down, Ctrl-Ins, Ctrl-Del, Alt with the cursor keys) are
  // kept away, as the keyboard service the program reads leaves them out:
  // their one-byte key codes would wrap round onto Enter, Esc, Space and the
  // control letters, so that Ctrl-Up would accept a prompt and Alt-Left
  // cancel it.
  static bool Delivered(KeyWord word);
  static constexpr int kFirstEnhancedScan = 0x85;

 private:
  std::unordered_map<int, KeyWord> codes_;
};

// The one-byte key code of a KeyWord: the character, or 128 + scan code (a
// byte, so scan codes from 80h on wrap around; 0 for a KeyWord of 0).
inline std::uint8_t KeyCodeOf(KeyWord word) {
  if ((word & 0xFF) != 0) return static_cast<std::uint8_t>(word & 0xFF);
  return word == 0 ? 0 : static_cast<std::uint8_t>(128 + (word >> 8));
}

}  // namespace tavo::platform
