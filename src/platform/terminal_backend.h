// The screen on the user's terminal, through ncursesw.
//
// Cells are drawn with the code page 437 glyphs in Unicode, attributes as the
// 16 PC colours (exact colours on direct-colour terminals, the terminal's own
// 16-colour palette otherwise; on 8-colour ones bold for bright foregrounds,
// with a readable colour where a bright and a dark colour would become one;
// reverse, bold and underline as on a monochrome adapter where the terminal
// has no colours), bit 7 as blink or as bright background. Only cells that
// changed since the last picture are handed to the library, which sends only
// what differs.
//
// Keys are read from the terminal here and decoded by the KeyMap (the key
// strings of the terminal's description, then the standard forms); the
// library only writes.
//
// Pictures reach the terminal at most once per display frame (kFrameMs): a
// picture given sooner after the last one sent is kept, and sent when the
// program gives or polls for keys after the frame is over, and always before
// it waits (for keys or for time), rings the bell or lets go of the
// terminal. So every picture the program waits on is seen, and a program
// that presents thousands of progress steps a second sends a few dozen.
//
// The screen sits in the terminal's top-left corner. A terminal one row
// shorter than the screen (80x24 for the 25-row screen) leaves one row out:
// the first when the last row holds the visible cursor, or holds text
// (letters or digits: a status or message line) while the visible cursor is
// not on the first row; else the last. A terminal smaller than that shows a
// plain message instead; the program goes on, keys typed meanwhile are
// dropped (they were typed blind), except Esc and Ctrl-C, which end the
// program (EndRequested). When the terminal is big enough again, the screen
// is drawn anew. (A program on the 8x8 font's rows may fall back to fewer
// instead: Console::AllowRowsFallBack.)
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/key_map.h"

struct screen;

namespace tavo::platform {

class TerminalBackend : public ConsoleBackend {
 public:
  struct Setup {
    int in_fd = 0;
    int out_fd = 1;
    std::string term;          // terminal type; empty: $TERM
    int escape_delay_ms = 25;  // how long a lone Esc waits for the rest of a key
  };

  // Takes over the terminal. On failure returns nullptr and says why in
  // `error`. Only one terminal backend may be open at a time.
  static std::unique_ptr<TerminalBackend> Open(const Setup& setup, std::string& error);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  int Rows() const override { return 25; }
  // 25 rows always; 43 or 50 when the terminal has that many.
  bool SupportsRows(int rows) const override;
  // The terminal has the rows, or one row fewer.
  bool ShowsRows(int rows) const override { return term_rows_ >= rows - 1; }
  void Present(const std::vector<Cell>& cells, Pos cursor, std::uint16_t cursor_shape,
               bool blink) override;
  void PollKeys(std::deque<KeyWord>& keys) override;
  void WaitInput(int ms) override;
  // Passes the time while still taking in keys and resizes.
  void Sleep(int ms) override;
  void Bell() override;
  void Restore() override;
  bool Monochrome() const override { return colour_mode_ == ColourMode::kNone; }
  void DiscardInput() override;

  // The terminal's size as last seen.
  int TerminalRows() const { return term_rows_; }
  // True while the plain "too small" message is shown instead of the screen.
  bool TooSmall() const { return too_small_; }
  // The screen row shown on the terminal's first row (2 while the first
  // screen row is left out on a terminal one row short).
  int FirstShownRow() const { return first_row_; }
  // Draws the whole screen again from the last picture.
  void Redraw();
  // What the terminal can show.
  enum class ColourMode { kNone, kEight, kSixteen, kDirect };
  ColourMode Colours() const { return colour_mode_; }

 private:
  explicit TerminalBackend(const Setup& setup);
  bool Init(std::string& error);
  // Waits up to `timeout_ms` for input or a resize, then decodes what came
  // into decoded_ (waiting a moment for the rest of a key begun).
  void ReadInput(int timeout_ms);
  // Reads what the terminal has without waiting; false at its end.
  bool ReadAvailable();
  void HandleResize();
  int ScreenRows() const;
  int ChooseFirstRow() const;
  void CheckSize();
  void ShowTooSmall();
  void DrawCell(int index, const Cell& cell);
  int PairFor(int fg, int bg);
  void ApplyCursor();
  void SendCursorStyle();

  Setup setup_;
  screen* screen_ = nullptr;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  bool active_ = false;
  KeyMap keys_;
  std::deque<KeyWord> decoded_;  // keys read, not yet polled
  bool input_closed_ = false;    // the terminal's input has ended
  bool ended_ = false;           // the user ended the program (EndRequested thrown)
  bool has_dim_ = false;

  ColourMode colour_mode_ = ColourMode::kNone;
  std::array<wchar_t, 256> glyphs_{};
  std::map<std::pair<int, int>, int> pairs_;

  int term_rows_ = 0, term_cols_ = 0;
  bool too_small_ = false;
  int message_rows_ = 0, message_cols_ = 0;  // the size the message was drawn for
  // The last picture the program gave, and what of it the terminal shows.
  std::vector<Cell> cells_;
  std::vector<Cell> shown_;
  bool shown_valid_ = false;
  bool blink_ = true;
  Pos cursor_;
  std::uint16_t cursor_shape_ = 0x0607;
  int shown_cursor_style_ = -1;  // -1: not set yet
  int first_row_ = 1;            // the screen row on the terminal's first row

  static constexpr int kFrameMs = 16;  // a display frame at 60 Hz
  bool pending_ = false;               // cells_ holds a picture not sent yet
  std::int64_t sent_at_ms_ = 0;        // steady clock; 0: nothing sent yet
  // Sends the last picture to the terminal.
  void Send();
  // Sends a kept picture; with `waiting` false only once its frame is over.
  void SendPending(bool waiting);
};

// Gives the terminal back without the library: the saved terminal modes and
// the sequences that leave the full screen and show a normal cursor. Safe in
// a signal handler; does nothing when no terminal is held or it was already
// given back.
void EmergencyRestoreTerminal() noexcept;

}  // namespace tavo::platform
