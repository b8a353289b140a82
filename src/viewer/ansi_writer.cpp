/*
 * Runs each byte through a three-state machine: plain text, just after an ESC, and inside a
 * sequence. Plain text gathers in text_ and goes to the console before a sequence begins and at
 * the end of each Write, so a sequence acts where the text before it left the cursor and in the
 * order of the input. Colours are held as separate parts and joined into the console's attribute
 * whenever a colour sequence ends.
 */
#include "viewer/ansi_writer.h"

#include <algorithm>

namespace tavo::viewer {

namespace {

constexpr char kEsc = 27;
// Terminal colour n (black, red, green, yellow, blue, magenta, cyan, white)
// as the PC colour number (black, blue, green, cyan, red, magenta, brown, grey).
constexpr std::array<int, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Splits the attribute into its parts: 0x9E gives foreground 6, bold, background 1 and blink. With
// reverse_ still false, SetColours would put the same byte together again.
AnsiWriter::AnsiWriter(platform::Console& console) : console_(console) {
  const std::uint8_t attr = console_.current_attr;
  fg_ = attr & 0x07;
  bold_ = (attr & 0x08) != 0;
  bg_ = (attr >> 4) & 0x07;
  blink_ = (attr & 0x80) != 0;
}

int AnsiWriter::Height() const { return console_.TextWindow().Height(); }
int AnsiWriter::Width() const { return console_.TextWindow().Width(); }

// A number given as 0 counts as left out, so ESC [ 0 A still moves up one row. J and K read
// params_ directly because 0 is a mode of its own there.
int AnsiWriter::Param(int i, int fallback) const {
  if (i >= count_ || params_[static_cast<std::size_t>(i)] == 0) return fallback;
  return params_[static_cast<std::size_t>(i)];
}

// Rows and columns count from 1, hence the - 1 when the window's origin is added: row 3 in a
// window with top 5 is screen row 7.
void AnsiWriter::MoveTo(int row, int col) {
  row = std::max(1, std::min(row, Height()));
  col = std::max(1, std::min(col, Width()));
  const platform::Rect& w = console_.TextWindow();
  console_.MoveCursor({w.top + row - 1, w.left + col - 1});
}

void AnsiWriter::EraseCells(int row, int from_col, int to_col) {
  // Without this, a range ending well before its start would turn into a huge string length in the
  // cast below.
  if (to_col < from_col) return;
  const platform::Rect& w = console_.TextWindow();
  console_.PutText({w.top + row - 1, w.left + from_col - 1}, console_.current_attr,
                   std::string(static_cast<std::size_t>(to_col - from_col + 1), ' '));
}

// Reverse swaps only the three-bit colours; bold and blink keep their bits. The reset colours give
// 0x07, or 0x70 when reversed, and 0x78 with bold added.
void AnsiWriter::SetColours() {
  const int f = reverse_ ? bg_ : fg_;
  const int b = reverse_ ? fg_ : bg_;
  console_.current_attr =
      static_cast<std::uint8_t>(f | (bold_ ? 0x08 : 0) | (b << 4) | (blink_ ? 0x80 : 0));
}

void AnsiWriter::FlushText() {
  if (text_.empty()) return;
  console_.WriteStdout(text_);
  text_.clear();
}

void AnsiWriter::Execute(char final_byte) {
  // Holds the position after all earlier text, since Write flushes text_ on the "[" and adds none
  // until the sequence ends.
  const int row = console_.CursorRow();
  const int col = console_.CursorColumn();
  switch (final_byte) {
    case 'A': MoveTo(row - Param(0, 1), col); break;
    case 'B': MoveTo(row + Param(0, 1), col); break;
    case 'C': MoveTo(row, col + Param(0, 1)); break;
    case 'D': MoveTo(row, col - Param(0, 1)); break;
    case 'H':
    case 'f': MoveTo(Param(0, 1), Param(1, 1)); break;
    case 'J': {
      const int mode = count_ > 0 ? params_[0] : 0;
      if (mode == 0) {
        EraseCells(row, col, Width());
        for (int r = row + 1; r <= Height(); ++r) EraseCells(r, 1, Width());
      } else if (mode == 1) {
        for (int r = 1; r < row; ++r) EraseCells(r, 1, Width());
        EraseCells(row, 1, col);
      } else if (mode == 2) {
        // The console driver convention: the cursor goes home as well.
        for (int r = 1; r <= Height(); ++r) EraseCells(r, 1, Width());
        MoveTo(1, 1);
      }
      break;
    }
    case 'K': {
      const int mode = count_ > 0 ? params_[0] : 0;
      if (mode == 0)
        EraseCells(row, col, Width());
      else if (mode == 1)
        EraseCells(row, 1, col);
      else if (mode == 2)
        EraseCells(row, 1, Width());
      break;
    }
    case 'm': {
      // ESC [ m without numbers runs the loop once with 0, a reset.
      const int n = count_ == 0 ? 1 : count_;
      for (int i = 0; i < n; ++i) {
        const int p = i < count_ ? params_[static_cast<std::size_t>(i)] : 0;
        if (p == 0) {
          fg_ = 7;
          bg_ = 0;
          bold_ = blink_ = reverse_ = false;
        } else if (p == 1) {
          bold_ = true;
        } else if (p == 22) {
          bold_ = false;
        } else if (p == 5 || p == 6) {
          blink_ = true;
        } else if (p == 25) {
          blink_ = false;
        } else if (p == 7) {
          reverse_ = true;
        } else if (p == 27) {
          reverse_ = false;
        } else if (p >= 30 && p <= 37) {
          fg_ = kPcColour[static_cast<std::size_t>(p - 30)];
        } else if (p == 39) {
          fg_ = 7;
        } else if (p >= 40 && p <= 47) {
          bg_ = kPcColour[static_cast<std::size_t>(p - 40)];
        } else if (p == 49) {
          bg_ = 0;
        }
      }
      // Applied once after all the numbers: 1;31 sets bold and foreground 4, giving 0x0C on a
      // black background.
      SetColours();
      break;
    }
    case 's':
      saved_row_ = row;
      saved_col_ = col;
      break;
    // Without an earlier save this goes to 1;1, the initial values.
    case 'u': MoveTo(saved_row_, saved_col_); break;
    default: break;  // a sequence we do not carry out
  }
}

void AnsiWriter::Write(std::string_view bytes) {
  for (const char c : bytes) {
    switch (state_) {
      case State::kText:
        if (c == kEsc) {
          state_ = State::kEscape;
        } else {
          text_.push_back(c);
        }
        break;
      case State::kEscape:
        if (c == '[') {
          FlushText();
          state_ = State::kParams;
          count_ = 0;
          in_number_ = false;
          params_.fill(0);
        } else {
          // Not a sequence: the ESC is an ordinary character.
          text_.push_back(kEsc);
          // Stays in kEscape, so the second ESC can still open a sequence.
          if (c == kEsc) break;
          text_.push_back(c);
          state_ = State::kText;
        }
        break;
      case State::kParams:
        if (c >= '0' && c <= '9') {
          if (!in_number_) {
            in_number_ = true;
            // Can reach kMaxParams + 1, which marks that further digits are to be dropped.
            if (count_ <= kMaxParams) ++count_;
          }
          if (count_ <= kMaxParams) {
            int& v = params_[static_cast<std::size_t>(count_ - 1)];
            // Capping at each digit also prevents overflow: 999 goes 9, 99, 255.
            v = std::min(kMaxParamValue, v * 10 + (c - '0'));
          }
        } else if (c == ';') {
          if (!in_number_ && count_ <= kMaxParams) ++count_;  // an empty number counts as 0
          in_number_ = false;
        } else if (c == '?' || c == '=' || c == '>' || c == ' ') {
          // private markers and intermediates: accepted, without meaning here
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '`') {
          // Takes back the extra count so that the loop over the numbers stays inside params_.
          count_ = std::min(count_, kMaxParams);
          Execute(c);
          state_ = State::kText;
        } else {
          state_ = State::kText;
          if (c == kEsc) {
            state_ = State::kEscape;
          } else {
            text_.push_back(c);
          }
        }
        break;
    }
  }
  FlushText();
}

}  // namespace tavo::viewer
