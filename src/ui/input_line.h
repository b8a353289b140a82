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

// The framed prompt at row MidRow + 2, column MidColumn - 80/3 - 5 (14, 9 on
// 80 x 25): title on the top edge, label, field. History id 1..127 keeps
// the inputs and offers them with Down. Returns 13 (Enter), 27 (Esc) or 208
// (Down without a history choice).
std::uint8_t PromptLine(Ui& ui, std::string& value, std::string_view title, std::string_view label,
                        std::uint8_t attr, std::uint8_t input_attr, std::uint8_t title_attr,
                        CharClass char_class, int history_id);

}  // namespace tavo::ui
