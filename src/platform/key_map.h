// Keys from the terminal as the PC keyboard delivers them: a KeyWord with the
// scan code in the high byte and the character in the low byte (0 for keys
// without a character, so that the key code is 128 + scan code).
//
// The bytes a terminal sends are decoded here, by two sets of rules:
//   - the key strings of the terminal's description (terminfo), and
//   - the standard forms terminals use whatever their description says:
//     CSI sequences (ESC [ parameters final, with the xterm modifier
//     parameter "1;N" and "N;M~", the rxvt finals ^ $ @, CSI u), SS3
//     sequences (ESC O [modifier] final), the Linux console's ESC [ [ letter.
// A sequence is always taken whole. What it means here is one of the keys
// the programs know (the cursor keys, Home, End, PgUp, PgDn, Ins, Del,
// F1-F10, Enter, Ctrl-Left, Ctrl-Right, Alt with a letter, typed characters)
// or nothing: Shift-Up, Alt-Home or F11 never arrive as Esc and the
// characters of their sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace tavo::platform {

// KeyWords of the keys without a character (scan code << 8).
inline constexpr KeyWord kKeyF1 = 0x3B00;
inline constexpr KeyWord kKeyF10 = 0x4400;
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
inline constexpr KeyWord kKeyCtrlC = 0x2E03;

// A string capability of the terminal's description by its terminfo name;
// nullptr when the description has none.
using CapabilityLookup = std::function<const char*(const char* name)>;

class KeyMap {
 public:
  // A map that knows the standard forms only.
  KeyMap() = default;

  // The map for a terminal: the key strings its description names (looked up
  // through `lookup`) before the standard forms. `utf8`: characters arrive
  // in UTF-8; otherwise as single bytes of the locale's character set.
  static KeyMap ForTerminal(const CapabilityLookup& lookup, bool utf8 = true);

  // Teaches a sequence (starting with ESC); `word` 0: a key the programs have
  // no use for, taken whole and dropped. The first word given for a
  // sequence stays.
  void Add(std::string_view sequence, KeyWord word);

  // Takes bytes from the terminal and appends the keys they complete, in
  // order. Bytes that may still be the beginning of a key (an Esc, part of a
  // sequence or of a UTF-8 character) wait for the next bytes.
  void Feed(std::string_view bytes, std::deque<KeyWord>& out);
  // Whether bytes wait for more.
  bool Pending() const { return !pending_.empty(); }
  // No more bytes came in time: what waits is settled. An Esc on its own is
  // Esc, an Esc with one character is Alt with that character (Alt-letters
  // only), anything longer is the unfinished part of a sequence and dropped.
  void Expire(std::deque<KeyWord>& out);
  // Forgets the bytes that wait (keys typed ahead).
  void Clear() {
    pending_.clear();
    skipping_ = false;
  }

  // The KeyWord of a typed character (US layout scan codes; control
  // characters as the Ctrl keys; DEL as Backspace; other characters by their
  // code page 437 code with scan code 0). 0 when there is no such key: NUL,
  // characters outside code page 437, and the glyphs code page 437 shows for
  // control codes.
  static KeyWord FromChar(char32_t ch);
  // The KeyWord of Alt with a letter: that key's scan code, character 0.
  // 0 for anything else (Alt with a digit would wrap round onto the
  // control letters as a one-byte key code).
  static KeyWord AltOf(char32_t ch);

  // Whether the programs get to see `word`: every character key, and of the
  // keys without a character those of the table above (F1-F10, the cursor
  // block, Ctrl-Left, Ctrl-Right, Alt-letters). The rest of the PC's keys
  // without a character (F11, F12, Shift-, Ctrl- and Alt- with the function
  // keys, Ctrl-PgUp ...) have one-byte key codes that the programs would
  // read as other keys, some wrapping round onto Enter, Esc and the control
  // letters; they are kept away.
  static bool Delivered(KeyWord word);

 private:
  struct Entry {
    std::string sequence;
    KeyWord word;
  };
  struct Match;
  Match MatchEscape(std::string_view s, bool expired) const;
  Match MatchTable(std::string_view s) const;
  // Takes keys from the front of pending_ while they are complete (all of
  // them when `expired`).
  void Decode(bool expired, std::deque<KeyWord>& out);

  std::vector<Entry> table_;
  bool utf8_ = true;
  std::string pending_;
  bool skipping_ = false;  // inside a sequence too long to keep, until its final byte
};

// The one-byte key code of a KeyWord: the character, or 128 + scan code (a
// byte, so scan codes from 80h on wrap around; 0 for a KeyWord of 0).
inline std::uint8_t KeyCodeOf(KeyWord word) {
  if ((word & 0xFF) != 0) return static_cast<std::uint8_t>(word & 0xFF);
  return word == 0 ? 0 : static_cast<std::uint8_t>(128 + (word >> 8));
}

}  // namespace tavo::platform
