// Standard output with ANSI control sequences carried out, as a console
// driver does: text goes through the console's teletype (inside the current
// text window, at the cursor, in the current attribute), and ESC [ sequences
// move the cursor, erase and change colours inside that window.
//
// Understood: ESC [ with up to 10 numbers (separated by ";", each at most 255;
// more are ignored) ended by a letter:
//   A B C D  cursor up, down, forward, back by n (default 1), stopping at the
//            window's edges;
//   H f      cursor to row;column (default 1;1), kept inside the window;
//   J        erase the window: 0 from the cursor on, 1 up to the cursor,
//            2 all of it, the cursor then going to the top-left cell;
//   K        erase the line: 0 from the cursor on, 1 up to the cursor, 2 all;
//   m        colours: 0 reset (light grey on black), 1 bold (bright
//            foreground), 22 normal intensity, 5 blink, 25 steady, 7 reverse,
//            27 not reversed, 30-37 foreground and 40-47 background in the
//            terminal colour order (black, red, green, yellow, blue, magenta,
//            cyan, white), 39 and 49 default colours;
//   s u      save and restore the cursor position.
// Other final letters and the private markers "?", "=", ">" are accepted and
// ignored. A control character inside a sequence abandons it and is written
// as usual. The state of an unfinished sequence carries over to the next Write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace tavo::viewer {

class AnsiWriter {
 public:
  static constexpr int kMaxParams = 10;
  static constexpr int kMaxParamValue = 255;

  // Takes its starting colours from the console's current attribute.
  explicit AnsiWriter(platform::Console& console);

  void Write(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kParams };

  void FlushText();
  void Execute(char final_byte);
  void SetColours();
  void EraseCells(int row, int from_col, int to_col);  // window-relative
  int Param(int i, int fallback) const;
  int Height() const;
  int Width() const;
  void MoveTo(int row, int col);  // window-relative, kept inside the window

  platform::Console& console_;
  State state_ = State::kText;
  std::string text_;  // plain text waiting for the teletype
  std::array<int, kMaxParams> params_{};
  int count_ = 0;  // numbers started so far
  bool in_number_ = false;
  int saved_row_ = 1, saved_col_ = 1;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;
};

}  // namespace tavo::viewer
