/*
 * Keeps an 80-column text screen as an array of cells; drawing, teletype output and cursor moves
 * change only that array and a few state fields. The backend sees the result when Present runs, as
 * it does at each wait, each look for a key and at destruction. The waits and key looks then check
 * for a signal that ends the program, so the screen is sent before that exception leaves. Keys go
 * from the backend into keys_ through KeyWaiting, which reading and peeking rely on. The scripted
 * backend feeds the same path from a queue of keys, pauses and resizes.
 */
#include "platform/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/end_signals.h"
#include "platform/key_map.h"

namespace tavo::platform {

void ConsoleBackend::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// rows_ has no initial value of its own, so Resize must run here before anything reads the size.
Console::Console(std::unique_ptr<ConsoleBackend> backend) : backend_(std::move(backend)) {
  Resize(backend_->Rows());
  monochrome_ = backend_->Monochrome();
}

// The last changes are sent while the backend still holds the terminal; after Restore they would
// be drawn on a screen already given back.
Console::~Console() {
  Present();
  backend_->Restore();
}

// The window and cursor are reset together with the cells: At checks no bounds, so a window left
// from 50 rows would reach past the end of a 25-row array.
void Console::Resize(int rows) {
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(rows_) * kScreenColumns, Cell{});
  window_ = Rect{1, 1, rows_, kScreenColumns};
  cursor_ = Pos{1, 1};
}

bool Console::SetFont8x8(bool on) {
  if (on == font8x8_) return false;
  int rows = 25;
  if (on) {
    if (backend_->SupportsRows(50)) {
      rows = 50;
    } else if (backend_->SupportsRows(43)) {
      rows = 43;
    } else {
      return false;
    }
  }
  // Set only once a row count is found, so a refused request leaves the font, the cells and the
  // window as they were.
  font8x8_ = on;
  Resize(rows);
  return true;
}

void Console::FallBackRows() {
  rows_lost_ = false;
  keys_.clear();
  // Cleared first so that SetFont8x8(true) does not return at its "no change" test. If the backend
  // takes 43 rows but not 50, that call picks 43; if it takes neither, the flag stays false and
  // the 25-row resize below does the work.
  font8x8_ = false;
  SetFont8x8(true);
  if (!font8x8_) Resize(25);
}

// --- cells ---

namespace {

// The index into the cells of `p`; off the screen when outside 0..size - 1.
long IndexOf(Pos p) { return static_cast<long>(p.row - 1) * kScreenColumns + (p.col - 1); }

}  // namespace

void Console::PutText(Pos at, std::uint8_t attr, std::string_view text) {
  long index = IndexOf(at);
  const long size = static_cast<long>(cells_.size());
  for (char c : text) {
    // Each cell is tested on its own while the index keeps counting, so text that starts before
    // the screen still shows its tail. From row 1, column 79, "abc" gets indexes 78, 79 and 80,
    // which puts the "c" in row 2, column 1.
    if (index >= 0 && index < size) cells_[index] = Cell{static_cast<std::uint8_t>(c), attr};
    ++index;
  }
}

void Console::PutFlexText(Pos at, const std::uint8_t attrs[4], std::string_view text) {
  // Each open switch remembers which character opened it and the attribute
  // in force before it.
  struct Open {
    std::uint8_t which;
    std::uint8_t before;
  };
  Open open[64];
  int depth = 0;
  std::uint8_t attr = attrs[0];
  long index = IndexOf(at);
  const long size = static_cast<long>(cells_.size());
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch >= 1 && ch <= 3) {
      int found = -1;
      for (int i = depth - 1; i >= 0; --i) {
        if (open[i].which == ch) {
          found = i;
          break;
        }
      }
      if (found >= 0) {
        // Closing a switch also drops those opened inside it. After 1, 2, 1 the attribute is
        // attrs[0] again and the stack is empty, so a following 2 opens anew.
        attr = open[found].before;
        depth = found;
      } else if (depth < 64) {
        open[depth++] = Open{ch, attr};
        attr = attrs[ch];
      } else {
        attr = attrs[ch];
      }
      continue;
    }
    if (index >= 0 && index < size) cells_[index] = Cell{ch, attr};
    ++index;
  }
}

void Console::CopyCellsOut(Pos at, int count, Cell* out) const {
  long index = IndexOf(at);
  const long size = static_cast<long>(cells_.size());
  for (int i = 0; i < count; ++i, ++index) {
    // Places off the screen are filled with default cells, so all `count` entries of `out` are
    // written and the caller must have room for them.
    out[i] = (index >= 0 && index < size) ? cells_[index] : Cell{};
  }
}

void Console::CopyCellsIn(Pos at, int count, const Cell* in) {
  long index = IndexOf(at);
  const long size = static_cast<long>(cells_.size());
  for (int i = 0; i < count; ++i, ++index) {
    if (index >= 0 && index < size) cells_[index] = in[i];
  }
}

// --- window and cursor ---

void Console::SetTextWindow(const Rect& area) {
  // The clearing and scrolling loops index cells straight from window_, so no area that leaves the
  // screen may get into it.
  if (area.left < 1 || area.top < 1 || area.left > area.right || area.top > area.bottom ||
      area.right > kScreenColumns || area.bottom > rows_) {
    return;
  }
  window_ = area;
  cursor_ = area.TopLeft();
}

void Console::ClearTextWindow() {
  for (int r = window_.top; r <= window_.bottom; ++r) {
    for (int c = window_.left; c <= window_.right; ++c) At({r, c}) = Cell{' ', current_attr};
  }
  cursor_ = window_.TopLeft();
}

void Console::MoveCursor(Pos at) { cursor_ = at; }

int Console::CursorColumn() const { return cursor_.col - window_.left + 1; }
int Console::CursorRow() const { return cursor_.row - window_.top + 1; }

void Console::GetCursorState(std::uint16_t& pos, std::uint16_t& shape) const {
  // Row 2, column 5 packs to 0205h. Each part keeps only its low 8 bits, so a negative or larger
  // position does not survive a round trip.
  pos = static_cast<std::uint16_t>(((cursor_.row & 0xFF) << 8) | (cursor_.col & 0xFF));
  shape = cursor_shape_;
}

void Console::SetCursorState(std::uint16_t pos, std::uint16_t shape) {
  cursor_shape_ = shape;
  cursor_.col = pos & 0xFF;
  cursor_.row = pos >> 8;
}

void Console::NormalCursor() {
  // The font is tested before the mode: a monochrome display with the 8x8 font gets the 8x8 shape.
  if (font8x8_) {
    cursor_shape_ = 0x0507;
  } else if (VideoMode() == 7) {
    cursor_shape_ = 0x0B0C;
  } else {
    cursor_shape_ = 0x0607;
  }
}

void Console::HiddenCursor() { cursor_shape_ = 0x2000; }

void Console::RefreshVideoState() {
  // The screen size is ours, not the terminal's: a terminal resize only
  // makes the backend draw the same screen again.
}

// --- time and sound ---

void Console::EndIfSignalled() {
  if (signal_end_thrown_) return;
  const int sig = PendingEndSignal();
  if (sig == 0) return;
  // Set before the throw, so that code running on the way out can still wait and read keys without
  // being thrown out again.
  signal_end_thrown_ = true;
  throw EndRequested{"ended by " + EndSignalName(sig), sig};
}

void Console::WaitMs(int ms) {
  Present();
  if (ms > 0) backend_->Sleep(ms);
  EndIfSignalled();
}

void Console::SpeakerTone(int hz) {
  // Such a low tone is ignored altogether and leaves a tone already sounding as it is.
  if (hz <= 18) return;
  if (speaker_hz_ == 0) backend_->Bell();
  speaker_hz_ = hz;
}

void Console::SpeakerOff() { speaker_hz_ = 0; }

void Console::YieldTime() {
  Present();
  backend_->WaitInput(20);
  EndIfSignalled();
}

// --- standard output ---

void Console::ClampCursorIntoWindow() {
  // MoveCursor and SetCursorState may leave the cursor outside the window or the screen; the
  // teletype steps call this before they use it as a cell position.
  cursor_.col = std::clamp(cursor_.col, window_.left, window_.right);
  cursor_.row = std::clamp(cursor_.row, window_.top, window_.bottom);
}

void Console::ScrollWindow(int lines) {
  const Rect& w = window_;
  if (lines == 0) return;
  const int n = std::min(std::abs(lines), w.Height());
  const Cell blank{' ', current_attr};
  if (lines > 0) {
    // Rows are copied from the top down so that each source is read before it is overwritten. In
    // rows 1 to 5 with n = 1, row 1 takes row 2 and so on, and row 5 becomes blank. Scrolling down
    // needs the opposite order.
    for (int r = w.top; r <= w.bottom; ++r) {
      for (int c = w.left; c <= w.right; ++c) {
        At({r, c}) = (r + n <= w.bottom) ? At({r + n, c}) : blank;
      }
    }
  } else {
    for (int r = w.bottom; r >= w.top; --r) {
      for (int c = w.left; c <= w.right; ++c) {
        At({r, c}) = (r - n >= w.top) ? At({r - n, c}) : blank;
      }
    }
  }
}

void Console::NewLine() {
  ClampCursorIntoWindow();
  cursor_.col = window_.left;
  if (cursor_.row < window_.bottom) {
    ++cursor_.row;
  } else {
    ScrollWindow(1);
  }
}

void Console::PutCharAtCursor(std::uint8_t ch) {
  ClampCursorIntoWindow();
  At(cursor_) = Cell{ch, current_attr};
  // The wrap comes right after the last column is written, not with the next character, so filling
  // the window's bottom right cell scrolls it at once.
  if (cursor_.col < window_.right) {
    ++cursor_.col;
  } else {
    NewLine();
  }
}

void Console::WriteStdout(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    switch (ch) {
      case 7: backend_->Bell(); break;
      case 8:
        ClampCursorIntoWindow();
        // Only the cursor moves; the character it backs onto stays until something is written over
        // it.
        if (cursor_.col > window_.left) --cursor_.col;
        break;
      case 10: NewLine(); break;
      case 13:
        ClampCursorIntoWindow();
        cursor_.col = window_.left;
        break;
      default: PutCharAtCursor(ch); break;
    }
  }
}

// --- keyboard buffer ---

bool Console::KeyWaiting() {
  Present();
  backend_->PollKeys(keys_);
  EndIfSignalled();
  // Once set, the flag stays until FallBackRows or a withdrawn permission clears it. The buffer is
  // refilled with one Esc at each call, so taking that key does not use it up.
  if (rows_fall_back_ && font8x8_ && !backend_->ShowsRows(rows_)) rows_lost_ = true;
  // Until the program has fallen back, Esc closes whatever it shows; the
  // keys typed meanwhile were typed blind.
  if (rows_lost_) keys_.assign(1, kKeyEsc);
  return !keys_.empty();
}

bool Console::TryReadKey(KeyWord& key) {
  if (!KeyWaiting()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

bool Console::PeekKey(KeyWord& key) {
  if (!KeyWaiting()) return false;
  key = keys_.front();
  return true;
}

void Console::DropKey() {
  // Works on the buffer alone, without polling, so it removes the key that a preceding PeekKey
  // showed.
  if (!keys_.empty()) keys_.pop_front();
}

void Console::FlushKeys() { keys_.clear(); }

void Console::DiscardTypeAhead() {
  keys_.clear();
  backend_->DiscardInput();
}

void Console::Present() {
  // The first call must draw even if the cells happen to match the initial values, hence
  // presented_. A changed row count shows up as a different vector length.
  if (presented_ && shown_cells_ == cells_ && shown_cursor_ == cursor_ &&
      shown_shape_ == cursor_shape_ && shown_blink_ == blink_) {
    return;
  }
  presented_ = true;
  shown_cells_ = cells_;
  shown_cursor_ = cursor_;
  shown_shape_ = cursor_shape_;
  shown_blink_ = blink_;
  // The program may park the (hidden) cursor anywhere; the backend gets a cell.
  backend_->Present(
      cells_, Pos{std::clamp(cursor_.row, 1, rows_), std::clamp(cursor_.col, 1, kScreenColumns)},
      cursor_shape_, blink_);
}

// --- headless backend ---

void HeadlessBackend::PushKeys(const std::vector<KeyWord>& keys) {
  for (KeyWord k : keys) script_.push_back(Step{k, 0});
}

void HeadlessBackend::PushPause(int polls) {
  // A step with neither a pause nor a resize is played as a key, so a count of zero must not enter
  // the script.
  if (polls > 0) script_.push_back(Step{0, polls});
}

void HeadlessBackend::PushResize(int rows) {
  if (rows > 0) script_.push_back(Step{0, 0, rows});
}

void HeadlessBackend::PollKeys(std::deque<KeyWord>& keys) {
  bool delivered = false;
  while (!script_.empty()) {
    Step& s = script_.front();
    if (s.resize > 0) {
      max_rows_ = s.resize;
      script_.pop_front();
      continue;
    }
    if (s.pause > 0) {
      // A pause counts down only on polls that start with an empty buffer and have delivered
      // nothing. With the script A, B, pause 2, C, the first poll gives A and B; once both are
      // taken, two polls give nothing and the next gives C.
      if (!delivered && keys.empty() && --s.pause == 0) script_.pop_front();
      return;
    }
    keys.push_back(s.key);
    script_.pop_front();
    delivered = true;
  }
}

void HeadlessBackend::WaitInput(int) {
  if (script_.empty()) throw HeadlessOutOfKeys{};
}

}  // namespace tavo::platform
