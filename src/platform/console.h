// The PC text screen, its cursor, its keyboard and its speaker, as the rest of
// the system sees them.
//
// Screen memory is a plain array of cells owned here; every operation writes
// there. A backend shows it: the terminal backend on the user's terminal, the
// headless backend only keeps it (tests). What changed reaches the backend
// whenever the program polls or waits for a key, waits for time, or ends
// (Present), and nothing is sent when nothing changed.
//
// Rows and columns count from 1; (1, 1) is the top-left cell. All coordinates
// are absolute unless an operation says they are relative to the current text
// window.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What a backend must do. The console calls it; the widgets never see it.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The number of rows the screen has (25, 43 or 50).
  virtual int Rows() const = 0;
  // Shows the cells (rows x 80, row after row), the cursor and its shape.
  // `blink` tells whether attribute bit 7 means blink (else bright background).
  virtual void Present(const std::vector<Cell>& cells, int cursor_row, int cursor_col,
                       std::uint16_t cursor_shape, bool blink) = 0;
  // Moves keys the user has typed into `keys`, without blocking.
  virtual void PollKeys(std::deque<KeyWord>& keys) = 0;
  // Waits up to `ms` milliseconds for input (or returns at once when ms is 0).
  virtual void WaitInput(int ms) = 0;
  // The terminal bell (one for a whole beep sequence).
  virtual void Bell() = 0;
  // Gives the terminal back as it was (idempotent).
  virtual void Restore() = 0;
};

class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleBackend> backend);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int Rows() const { return rows_; }
  int Columns() const { return kScreenColumns; }
  std::vector<Cell>& Cells() { return cells_; }
  const std::vector<Cell>& Cells() const { return cells_; }
  Cell& At(int row, int col) { return cells_[(row - 1) * kScreenColumns + (col - 1)]; }
  ConsoleBackend& Backend() { return *backend_; }

  // --- platform screen operations ---
  void PutText(int row, int col, std::uint8_t attr, std::string_view text);
  // Characters 1, 2 and 3 switch to attrs[n]; the same character again
  // switches back to the attribute before it (switches nest).
  void PutFlexText(int row, int col, const std::uint8_t attrs[4], std::string_view text);
  void PutAttrs(int count, int row, int col, std::uint8_t attr);
  // Copies `count` cells from screen position (row, col) onwards to `out`, or back.
  void CopyCellsOut(int row, int col, int count, Cell* out) const;
  void CopyCellsIn(int row, int col, int count, const Cell* in);
  void SetTextWindow(int x1, int y1, int x2, int y2);
  void ClearTextWindow();
  void MoveCursor(int col, int row);
  int CursorColumn() const;  // window-relative
  int CursorRow() const;     // window-relative
  std::uint8_t current_attr = 0x07;
  void WaitMs(int ms);
  void SpeakerTone(int hz);
  void SpeakerOff();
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
  void YieldTime();
  // Window bounds (absolute).
  int WindowX1() const { return wx1_; }
  int WindowY1() const { return wy1_; }
  int WindowX2() const { return wx2_; }
  int WindowY2() const { return wy2_; }

  // --- standard output: a teletype inside the current window, in
  // current_attr, scrolling at its bottom; BEL rings the bell. With ansi on,
  // ESC [ sequences are interpreted (see the viewer). ---
  void WriteStdout(std::string_view text);

  // --- keyboard buffer ---
  bool KeyWaiting();
  bool TryReadKey(KeyWord& key);
  // The first waiting key without taking it; false when none waits.
  bool PeekKey(KeyWord& key);
  // Takes the first waiting key.
  void DropKey();
  void FlushKeys();

  // Sends what changed to the backend.
  void Present();

 private:
  std::unique_ptr<ConsoleBackend> backend_;
  int rows_;
  std::vector<Cell> cells_;
  int cursor_row_ = 1, cursor_col_ = 1;
  std::uint16_t cursor_shape_ = 0x0607;
  bool blink_ = true;
  int wx1_ = 1, wy1_ = 1, wx2_ = kScreenColumns, wy2_ = 25;
  std::deque<KeyWord> keys_;
};

// A backend without a terminal: keeps the screen for tests and plays keys from
// a script. When the script is empty and the program waits for a key, it
// throws HeadlessOutOfKeys, so a test never hangs.
struct HeadlessOutOfKeys {};
class HeadlessBackend : public ConsoleBackend {
 public:
  explicit HeadlessBackend(int rows = 25) : rows_(rows) {}
  void PushKeys(const std::vector<KeyWord>& keys);
  int Rows() const override { return rows_; }
  void Present(const std::vector<Cell>&, int, int, std::uint16_t, bool) override {}
  void PollKeys(std::deque<KeyWord>& keys) override;
  void WaitInput(int) override;
  void Bell() override { ++bells; }
  void Restore() override {}
  int bells = 0;

 private:
  int rows_;
  std::deque<KeyWord> script_;
};

}  // namespace tavo::platform
