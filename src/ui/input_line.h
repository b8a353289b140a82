// The input line: a one-line masked field editor left with one of a chosen
// set of keys, and the framed prompt around it with its history list.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/screen.h"

namespace tavo::ui {

class Ui;

using CharSet = std::bitset<256>;
// The set of codes from..to.
CharSet CharRange(int from, int to);
// The set of the given codes.
CharSet CharsOf(std::initializer_list<int> codes);

// What a field does with a typed character: takes any; letters and blanks
// only; upper-cases it; lower-cases A to Z; digits and "-"; digits, "-" and
// "."; digits, "-" and "/"; digits, ":" and the letters of AM and PM.
enum class CharClass : std::uint8_t {
  Any = 0,
  Letters = 1,
  Upper = 2,
  Lower = 3,
  Integer = 4,
  Number = 5,
  Date = 6,
  Time = 7,
};

// History id without history.
inline constexpr int kNoHistory = 255;

// Applies `char_class` to a typed character: false when refused, else `ch`
// possibly changed.
bool ApplyCharClass(CharClass char_class, std::uint8_t& ch);

// Edits `value` in a field at `at` in `attr` laid out by `mask`
// ("!", "#", "*", "@" take one character; a "~" starts with the cursor after
// the text). The first typing key replaces the starting text; Ctrl-R brings
// it back. Returns the (upper-cased) key of `terminators` that ended it.
// Keys come from the Ui's key hook.
std::uint8_t EditLine(Ui& ui, std::string& value, Pos at, const CharSet& allowed,
                      const CharSet& terminators, std::uint8_t attr, std::string mask,
                      CharClass char_class);

// The characters the prompts take: 32 to 127 and the letters of code page
// 437 that the keyboard types (80h to A8h: the accented letters, and E0h to
// EFh: the Greek ones with the German sharp s), so that a name such as
// "Größe" can be typed.
inline constexpr int kFirstLetterCode = 0x80;
inline constexpr int kLastLetterCode = 0xA8;
inline constexpr int kFirstGreekCode = 0xE0;
inline constexpr int kLastGreekCode = 0xEF;
CharSet PromptCharacters();

// The framed prompt at row MidRow + 2, column MidColumn - 80/3 - 5 (14, 9 on
// 80 x 25): title on the top edge, label, field. History id 1..127 keeps
// the inputs and offers them with Down. Returns 13 (Enter), 27 (Esc) or 208
// (Down without a history choice).
std::uint8_t PromptLine(Ui& ui, std::string& value, std::string_view title, std::string_view label,
                        std::uint8_t attr, std::uint8_t input_attr, std::uint8_t title_attr,
                        CharClass char_class, int history_id);

// PromptLine for a path in the host's own form: it is edited as the screen
// shows it (UTF-8 names in code page 437), and what was typed comes back in
// the host's form, each name spelled as the host entry it reaches. A path left
// as it was comes back byte for byte.
std::uint8_t PromptPath(Ui& ui, std::string& path, std::string_view title, std::string_view label,
                        std::uint8_t attr, std::uint8_t input_attr, std::uint8_t title_attr,
                        CharClass char_class, int history_id);
// The path PromptPath gives back for `path` edited into `text`.
std::string PromptedPath(const std::string& path, const std::string& text);

}  // namespace tavo::ui
