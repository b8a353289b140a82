// Small feedback pieces: tones and delays, word pairs, push buttons, the
// one-line message box that waits for a key, and the progress bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/screen.h"

namespace tavo::ui {

class Ui;

// --- delay and tones (no speaker: tones keep their time, each sequence
// rings the terminal bell once) ---
// The delay runs on the real clock; nothing to calibrate.
void CalibrateDelay(Console& con);
void DelayMs(Console& con, int ms);
void ToneOn(Console& con, int hz);  // 18 Hz or less changes nothing
void ToneOff(Console& con);
void Tone(Console& con, int hz, int ms);
void ErrorBeep(Console& con);    // 150 Hz 100 ms, 400 Hz 100 ms
void Chirp(Console& con);        // 1001..1150 Hz in a row
void Click(Console& con);        // 800 Hz 75 ms
void RefusalBeep(Console& con);  // the bell, without waiting

// The pairs of words a switch shows: "ON"/"OFF", "YES"/"NO", "TRUE"/"FALSE",
// "UP"/"DOWN", "START"/"STOP", "RETRY"/"ABORT", "CONTINUE"/"STOP",
// "~R~ight"/"~L~eft".
enum class BoolWords : std::uint8_t {
  OnOff = 0,
  YesNo = 1,
  TrueFalse = 2,
  UpDown = 3,
  StartStop = 4,
  RetryAbort = 5,
  ContinueStop = 6,
  RightLeft = 7,
};
// The first word of the pair for an odd value, the second for an even one.
std::string_view BoolText(int value, BoolWords kind);

// --- buttons ---
// A flat button is a line of text with a half-block shadow beside and below
// it; a framed one a raised panel around the text.
enum class ButtonStyle : std::uint8_t { Flat = 0, Framed = 1 };
// The side of a flat button its shadow falls on.
enum class ButtonShadow : std::uint8_t { Left = 7, Right = 8 };
inline constexpr int kButtonPressMs = 250;

struct Button {
  Pos at;
  std::uint8_t attr1 = 0;
  std::uint8_t attr2 = 0;
  int vis_len = 0;  // characters shown: the text less its "~"
  ButtonShadow shadow_side = ButtonShadow::Right;
  ButtonStyle style = ButtonStyle::Flat;
  std::string text;
};

void InitButton(Console& con, Button& b, Pos at, std::uint8_t attr1, std::uint8_t attr2,
                ButtonStyle style, std::string_view text, ButtonShadow shadow_side, bool draw);
void DrawButton(Console& con, const Button& b);
// Shows the button pressed for 250 ms, then puts the screen back.
void PressButton(Console& con, const Button& b);
// A one-line button whose text switches to attr1 with characters 1 and 2,
// with a half-block shadow in the background colour of back_attr.
void FlexButton(Console& con, Pos at, std::uint8_t attr0, std::uint8_t back_attr,
                std::uint8_t attr1, std::string_view text);

// Shows `text` in a raised panel from `at`, moved left so that it ends
// by column 78 (but not past column 1; a text is cut to 76 characters, which
// fill the row), waits for one key (through the key hook), and puts the
// screen back. Returns the key's KeyCode.
std::uint8_t MessageBox(Ui& ui, Pos at, std::uint8_t attr, std::string_view text);

// Draws the bar of `width` cells at `at` for current of total (and the
// "0% ... 50% ... 100%" scale one row below when current < 2); returns the
// percentage.
int ProgressBar(Console& con, Pos at, int width, std::uint8_t attr, std::int32_t current,
                std::int32_t total);

}  // namespace tavo::ui
