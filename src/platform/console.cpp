#include "platform/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavo::platform {

void ConsoleBackend::Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Console::Console(std::unique_ptr<ConsoleBackend> backend) : backend_(std::move(backend)) {
  Resize(backend_->Rows());
  monochrome_ = backend_->Monochrome();
}

Console::~Console() {
  Present();
  backend_->Restore();
}

void Console::Resize(int rows) {
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(rows_) * kScreenColumns, Cell{});
  wx1_ = 1;
  wy1_ = 1;
  wx2_ = kScreenColumns;
  wy2_ = rows_;
  cursor_row_ = 1;
  cursor_col_ = 1;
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
  font8x8_ = on;
  Resize(rows);
  return true;
}

// --- cells ---

void Console::PutText(int row, int col, std::uint8_t attr, std::string_view text) {
  long index = static_cast<long>(row - 1) * kScreenColumns + (col - 1);
  const long size = static_cast<long>(cells_.size());
  for (char c : text) {
    if (index >= 0 && index < size) cells_[index] = Cell{static_cast<std::uint8_t>(c), attr};
    ++index;
  }
}

void Console::PutFlexText(int row, int col, const std::uint8_t attrs[4], std::string_view text) {
  // Each open switch remembers which character opened it and the attribute
  // in force before it.
  struct Open {
    std::uint8_t which;
    std::uint8_t before;
  };
  Open open[64];
  int depth = 0;
  std::uint8_t attr = attrs[0];
  long index = static_cast<long>(row - 1) * kScreenColumns + (col - 1);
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

void Console::PutAttrs(int count, int row, int col, std::uint8_t attr) {
  long index = static_cast<long>(row - 1) * kScreenColumns + (col - 1);
  const long size = static_cast<long>(cells_.size());
  for (int i = 0; i < count; ++i, ++index) {
    if (index >= 0 && index < size) cells_[index].attr = attr;
  }
}

void Console::CopyCellsOut(int row, int col, int count, Cell* out) const {
  long index = static_cast<long>(row - 1) * kScreenColumns + (col - 1);
  const long size = static_cast<long>(cells_.size());
  for (int i = 0; i < count; ++i, ++index) {
    out[i] = (index >= 0 && index < size) ? cells_[index] : Cell{};
  }
}

void Console::CopyCellsIn(int row, int col, int count, const Cell* in) {
  long index = static_cast<long>(row - 1) * kScreenColumns + (col - 1);
  const long size = static_cast<long>(cells_.size());
  for (int i = 0; i < count; ++i, ++index) {
    if (index >= 0 && index < size) cells_[index] = in[i];
  }
}

// --- window and cursor ---

void Console::SetTextWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kScreenColumns || y2 > rows_) return;
  wx1_ = x1;
  wy1_ = y1;
  wx2_ = x2;
  wy2_ = y2;
  cursor_col_ = x1;
  cursor_row_ = y1;
}

void Console::ClearTextWindow() {
  for (int r = wy1_; r <= wy2_; ++r) {
    for (int c = wx1_; c <= wx2_; ++c) At(r, c) = Cell{' ', current_attr};
  }
  cursor_col_ = wx1_;
  cursor_row_ = wy1_;
}

void Console::MoveCursor(int col, int row) {
  cursor_col_ = col;
  cursor_row_ = row;
}

int Console::CursorColumn() const { return cursor_col_ - wx1_ + 1; }
int Console::CursorRow() const { return cursor_row_ - wy1_ + 1; }

void Console::GetCursorState(std::uint16_t& pos, std::uint16_t& shape) const {
  pos = static_cast<std::uint16_t>(((cursor_row_ & 0xFF) << 8) | (cursor_col_ & 0xFF));
  shape = cursor_shape_;
}

void Console::SetCursorState(std::uint16_t pos, std::uint16_t shape) {
  cursor_shape_ = shape;
  cursor_col_ = pos & 0xFF;
  cursor_row_ = pos >> 8;
}

void Console::NormalCursor() {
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

void Console::WaitMs(int ms) {
  Present();
  if (ms > 0) backend_->Sleep(ms);
}

void Console::SpeakerTone(int hz) {
  if (hz <= 18) return;
  if (speaker_hz_ == 0) backend_->Bell();
  speaker_hz_ = hz;
}

void Console::SpeakerOff() { speaker_hz_ = 0; }

void Console::YieldTime() {
  Present();
  backend_->WaitInput(20);
}

// --- standard output ---

void Console::ClampCursorIntoWindow() {
  cursor_col_ = std::clamp(cursor_col_, wx1_, wx2_);
  cursor_row_ = std::clamp(cursor_row_, wy1_, wy2_);
}

void Console::ScrollWindow(int lines) {
  const int height = wy2_ - wy1_ + 1;
  const int width = wx2_ - wx1_ + 1;
  if (lines == 0) return;
  const int n = std::min(std::abs(lines), height);
  const Cell blank{' ', current_attr};
  if (lines > 0) {
    for (int r = wy1_; r <= wy2_; ++r) {
      for (int c = 0; c < width; ++c) {
        At(r, wx1_ + c) = (r + n <= wy2_) ? At(r + n, wx1_ + c) : blank;
      }
    }
  } else {
    for (int r = wy2_; r >= wy1_; --r) {
      for (int c = 0; c < width; ++c) {
        At(r, wx1_ + c) = (r - n >= wy1_) ? At(r - n, wx1_ + c) : blank;
      }
    }
  }
}

void Console::NewLine() {
  ClampCursorIntoWindow();
  cursor_col_ = wx1_;
  if (cursor_row_ < wy2_) {
    ++cursor_row_;
  } else {
    ScrollWindow(1);
  }
}

void Console::PutCharAtCursor(std::uint8_t ch) {
  ClampCursorIntoWindow();
  At(cursor_row_, cursor_col_) = Cell{ch, current_attr};
  if (cursor_col_ < wx2_) {
    ++cursor_col_;
  } else {
    NewLine();
  }
}

void Console::GotoWindowXY(int col, int row) {
  const int x = wx1_ + col - 1;
  const int y = wy1_ + row - 1;
  if (col < 1 || row < 1 || x > wx2_ || y > wy2_) return;
  cursor_col_ = x;
  cursor_row_ = y;
}

void Console::ClearToEndOfLine() {
  ClampCursorIntoWindow();
  for (int c = cursor_col_; c <= wx2_; ++c) At(cursor_row_, c) = Cell{' ', current_attr};
}

void Console::WriteStdout(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    switch (ch) {
      case 7: backend_->Bell(); break;
      case 8:
        ClampCursorIntoWindow();
        if (cursor_col_ > wx1_) --cursor_col_;
        break;
      case 10: NewLine(); break;
      case 13:
        ClampCursorIntoWindow();
        cursor_col_ = wx1_;
        break;
      default: PutCharAtCursor(ch); break;
    }
  }
}

// --- keyboard buffer ---

bool Console::KeyWaiting() {
  Present();
  backend_->PollKeys(keys_);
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
  if (!keys_.empty()) keys_.pop_front();
}

void Console::FlushKeys() { keys_.clear(); }

void Console::DiscardTypeAhead() {
  keys_.clear();
  backend_->DiscardInput();
}

void Console::Present() {
  if (presented_ && shown_cells_ == cells_ && shown_row_ == cursor_row_ &&
      shown_col_ == cursor_col_ && shown_shape_ == cursor_shape_ && shown_blink_ == blink_) {
    return;
  }
  presented_ = true;
  shown_cells_ = cells_;
  shown_row_ = cursor_row_;
  shown_col_ = cursor_col_;
  shown_shape_ = cursor_shape_;
  shown_blink_ = blink_;
  // The program may park the (hidden) cursor anywhere; the backend gets a cell.
  backend_->Present(cells_, std::clamp(cursor_row_, 1, rows_),
                    std::clamp(cursor_col_, 1, kScreenColumns), cursor_shape_, blink_);
}

// --- headless backend ---

void HeadlessBackend::PushKeys(const std::vector<KeyWord>& keys) {
  for (KeyWord k : keys) script_.push_back(Step{k, 0});
}

void HeadlessBackend::PushPause(int polls) {
  if (polls > 0) script_.push_back(Step{0, polls});
}

void HeadlessBackend::PollKeys(std::deque<KeyWord>& keys) {
  bool delivered = false;
  while (!script_.empty()) {
    Step& s = script_.front();
    if (s.pause > 0) {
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
