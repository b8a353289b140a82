// The PC text screen, its cursor, its keyboard and its speaker, as the rest of
// the system sees them.
//
// Screen memory is a plain array of cells owned here; every operation writes
// there. A backend shows it: the terminal backend on the user's terminal, the
// headless backend only keeps it (tests). What changed reaches the backend
// whenever the program polls or waits for a key, waits for time, or ends
// (Present), and nothing is sent when nothing changed.
//
// Places are Pos and Rect (platform/rect.h): rows and columns from 1, row
// before column, (1, 1) the top-left cell. All places are absolute unless an
// operation says they are relative to the current text window.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rect.h"

namespace tavo::platform {

// One screen cell: a code page 437 character and its attribute (foreground in
// bits 0-3, background in bits 4-6, bit 7 blink or bright background).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A key as the keyboard delivers it: scan code in the high byte, character in
// the low byte (0 for keys without one).
using KeyWord = std::uint16_t;

inline constexpr int kScreenColumns = 80;

// Thrown by the console's key and time operations when the user ends the
// program from the terminal while it cannot show the screen (Esc or Ctrl-C
// at the "too small" message). Thrown once. The program ends through its
// exit chain with exit code 1; `reason` is for the user once the terminal is
// back.
//
// Also thrown, once, when a signal that ends the program (end_signals.h) is
// waiting: `signal` is then that signal, and the program ends by it once
// its ways out have run.
struct EndRequested {
  std::string reason;
  int signal = 0;
};

// What a backend must do. The console calls it; the widgets never see it.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The number of rows the screen has (25, 43 or 50).
  virtual int Rows() const = 0;
  // Shows the cells (rows x 80, row after row), the cursor (on the screen)
  // and its shape. `blink` tells whether attribute bit 7 means blink (else
  // bright background).
  virtual void Present(const std::vector<Cell>& cells, Pos cursor, std::uint16_t cursor_shape,
                       bool blink) = 0;
  // Moves keys the user has typed into `keys`, without blocking.
  virtual void PollKeys(std::deque<KeyWord>& keys) = 0;
  // Waits up to `ms` milliseconds for input (or returns at once when ms is 0).
  virtual void WaitInput(int ms) = 0;
  // The terminal bell (one for a whole beep sequence).
  virtual void Bell() = 0;
  // Gives the terminal back as it was (idempotent).
  virtual void Restore() = 0;
  // Passes `ms` milliseconds of time (WaitMs, tones, animation steps). The
  // headless backend only counts them.
  virtual void Sleep(int ms);
  // Whether the screen can show `rows` rows (the 8x8 font modes, 43 or 50).
  virtual bool SupportsRows(int rows) const { return rows == Rows(); }
  // Whether a screen of `rows` rows is still shown now (perhaps less a row,
  // as the terminal backend shows one on a terminal one row short), rather
  // than a message that the terminal is too small for it.
  virtual bool ShowsRows(int rows) const { return SupportsRows(rows); }
  // Whether the display shows no colours (a monochrome display).
  virtual bool Monochrome() const { return false; }
  // Throws away what the user has typed and the program has not taken yet,
  // down to the terminal's own input queue.
  virtual void DiscardInput() {}
};

class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleBackend> backend);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int Rows() const { return rows_; }
  int ScreenBytes() const { return rows_ * kScreenColumns * 2; }
  int Columns() const { return kScreenColumns; }
  std::vector<Cell>& Cells() { return cells_; }
  const std::vector<Cell>& Cells() const { return cells_; }
  // The cell at `p`; it must lie on the screen.
  Cell& At(Pos p) { return cells_[(p.row - 1) * kScreenColumns + (p.col - 1)]; }
  const Cell& At(Pos p) const { return cells_[(p.row - 1) * kScreenColumns + (p.col - 1)]; }
  ConsoleBackend& Backend() { return *backend_; }

  // --- platform screen operations ---
  // Text that runs past column 80 continues in the next row; cells past the
  // end of the screen are dropped. The cursor does not move.
  void PutText(Pos at, std::uint8_t attr, std::string_view text);
  // Characters 1, 2 and 3 switch to attrs[n]; the same character again
  // switches back to the attribute before it (switches nest).
  void PutFlexText(Pos at, const std::uint8_t attrs[4], std::string_view text);
  // Copies `count` cells from screen position `at` onwards to `out`, or back.
  void CopyCellsOut(Pos at, int count, Cell* out) const;
  void CopyCellsIn(Pos at, int count, const Cell* in);
  // Makes `area` the current text window and puts the cursor in its top-left
  // cell; an area that is empty or not wholly on the screen changes nothing.
  void SetTextWindow(const Rect& area);
  void ClearTextWindow();
  // The cursor to an absolute position (which may lie off the screen).
  void MoveCursor(Pos at);
  int CursorColumn() const;  // window-relative
  int CursorRow() const;     // window-relative
  std::uint8_t current_attr = 0x07;
  void WaitMs(int ms);
  // Tones: there is no speaker. A tone keeps its time; the bell rings once
  // each time the speaker goes from off to on, so one beep sequence rings once.
  void SpeakerTone(int hz);
  void SpeakerOff();
  int SpeakerHz() const { return speaker_hz_; }  // 0 when off
  // Position word: low byte column, high byte row (absolute, 1-based).
  void GetCursorState(std::uint16_t& pos, std::uint16_t& shape) const;
  void SetCursorState(std::uint16_t pos, std::uint16_t shape);
  void NormalCursor();
  void HiddenCursor();
  std::uint16_t CursorShape() const { return cursor_shape_; }
  void SetCursorShape(std::uint16_t shape) { cursor_shape_ = shape; }
  std::uint8_t BlinkBit() const { return blink_ ? 0x80 : 0x00; }
  void SetBlinkMode(bool on) { blink_ = on; }
  void RefreshVideoState();
  // Called in every key-waiting loop: shows the screen and waits a little for input.
  void YieldTime();
  // Display facts: DisplayType 4 (VGA class) in colour; a monochrome display
  // (the backend's, settable for tests) reports DisplayType 0 and video mode 7.
  int DisplayType() const { return monochrome_ ? 0 : 4; }
  int VideoMode() const { return monochrome_ ? 7 : 3; }
  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool on) { monochrome_ = on; }
  // The 8x8 font: 50 rows (or 43) when the backend can show them. Switching
  // clears the screen and resets the window. Returns false when nothing changed.
  bool SetFont8x8(bool on);
  bool Font8x8Active() const { return font8x8_; }
  // A terminal made smaller than the 8x8 font's rows. A program that can
  // build its screen anew at fewer rows allows the fall-back; then, once the
  // terminal no longer shows the rows, RowsLost() is true and every key read
  // (KeyWaiting, TryReadKey, PeekKey) is Esc, so that the program closes
  // what it has open, back to where it builds its screen. There it calls
  // FallBackRows(): the rows the terminal has, as SetFont8x8(true) chooses
  // them (25 when it has neither 50 nor 43), the screen cleared and the keys
  // typed meanwhile dropped. Growing the terminal again changes nothing.
  // Without the fall-back the screen keeps its rows, and the terminal shows
  // that it is too small for them.
  void AllowRowsFallBack(bool on) {
    rows_fall_back_ = on;
    if (!on) rows_lost_ = false;
  }
  bool RowsLost() const { return rows_lost_; }
  void FallBackRows();
  // The current text window (absolute).
  const Rect& TextWindow() const { return window_; }

  // --- standard output: a teletype inside the current window, in
  // current_attr, scrolling at its bottom. BEL rings the bell, CR goes to the
  // window's first column, LF to the next line's first column, BS one column
  // back (not past the window's left edge). ---
  void WriteStdout(std::string_view text);

  // --- keyboard buffer ---
  bool KeyWaiting();
  bool TryReadKey(KeyWord& key);
  // The first waiting key without taking it; false when none waits.
  bool PeekKey(KeyWord& key);
  // Takes the first waiting key.
  void DropKey();
  // Empties the buffer of the keys received so far; keys the backend has not
  // delivered yet (for the headless backend, the rest of its script) stay.
  void FlushKeys();
  // Empties the buffer and throws away everything typed before now, also
  // what still waits in the terminal (the keyboard's start-up: keys typed
  // before the program started do not count).
  void DiscardTypeAhead();

  // Sends what changed to the backend (nothing when nothing changed).
  void Present();

 private:
  // Throws EndRequested for a signal that waits to end the program (once).
  void EndIfSignalled();
  bool signal_end_thrown_ = false;
  std::unique_ptr<ConsoleBackend> backend_;
  int rows_;
  std::vector<Cell> cells_;
  Pos cursor_;
  std::uint16_t cursor_shape_ = 0x0607;
  bool blink_ = true;
  Rect window_{1, 1, 25, kScreenColumns};
  std::deque<KeyWord> keys_;
  int speaker_hz_ = 0;
  bool monochrome_ = false;
  bool font8x8_ = false;
  bool rows_fall_back_ = false;
  bool rows_lost_ = false;
  // What the backend was last shown.
  bool presented_ = false;
  std::vector<Cell> shown_cells_;
  Pos shown_cursor_{0, 0};
  std::uint16_t shown_shape_ = 0;
  bool shown_blink_ = true;

  void Resize(int rows);
  void ClampCursorIntoWindow();
  // The teletype's steps: one character at the cursor in current_attr, the
  // cursor advancing, wrapping at the window's right edge and scrolling at its
  // bottom; the next line's first column; the window's rows scrolled up by
  // `lines` (down when negative), new rows blank in current_attr.
  void PutCharAtCursor(std::uint8_t ch);
  void NewLine();
  void ScrollWindow(int lines);
};

// A backend without a terminal: keeps the screen for tests and plays keys from
// a script. When the script is empty and the program waits for a key, it
// throws HeadlessOutOfKeys, so a test never hangs. Time is not spent, only
// counted.
struct HeadlessOutOfKeys {};
class HeadlessBackend : public ConsoleBackend {
 public:
  // `rows` is the start-up size; `max_rows` (at least rows) is what the 8x8
  // font may reach: the terminal's rows.
  explicit HeadlessBackend(int rows = 25, int max_rows = 0)
      : rows_(rows), max_rows_(max_rows > rows ? max_rows : rows) {}
  // Appends keys to the script; all keys up to the next pause arrive at the
  // next poll.
  void PushKeys(const std::vector<KeyWord>& keys);
  // The next `polls` polls that find the buffer empty deliver nothing; keys
  // pushed later wait behind the pause.
  void PushPause(int polls);
  // The terminal takes `rows` rows when the script gets here (at a poll).
  void PushResize(int rows);
  bool ScriptEmpty() const { return script_.empty(); }
  int Rows() const override { return rows_; }
  bool SupportsRows(int rows) const override { return rows == 25 || rows <= max_rows_; }
  // As on a terminal, a screen one row taller than the terminal is shown.
  bool ShowsRows(int rows) const override { return rows <= max_rows_ + 1; }
  void Present(const std::vector<Cell>&, Pos, std::uint16_t, bool) override { ++presents; }
  void PollKeys(std::deque<KeyWord>& keys) override;
  void WaitInput(int) override;
  void Bell() override { ++bells; }
  void Restore() override { ++restores; }
  void Sleep(int ms) override { slept_ms += ms; }
  int bells = 0;
  int presents = 0;
  int restores = 0;
  long long slept_ms = 0;

 private:
  struct Step {
    KeyWord key;
    int pause;       // > 0: a pause of that many polls instead of a key
    int resize = 0;  // > 0: the terminal's new rows instead of a key
  };
  int rows_;
  int max_rows_;
  std::deque<Step> script_;
};

}  // namespace tavo::platform
