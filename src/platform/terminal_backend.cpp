#include "platform/terminal_backend.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"

namespace tavo::platform {
namespace {

// PC colour numbers to the ANSI order the terminal uses.
constexpr int kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// The PC palette, for direct-colour terminals.
constexpr int kRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Everything needed to give the terminal back from a signal handler: no
// allocation, no library calls.
struct Emergency {
  std::atomic<bool> armed{false};
  int in_fd = -1;
  int out_fd = -1;
  struct termios modes {};
  char bytes[512] = {};
  std::size_t length = 0;
};
Emergency g_emergency;
std::atomic<bool> g_open{false};

// Resizes reach the input loop through a pipe, so that a wait for keys ends
// at once when the terminal changes size.
int g_resize_pipe[2] = {-1, -1};

extern "C" void OnResize(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_resize_pipe[1], &byte, 1);
  errno = saved;
}

// After the library has started: its own handler would only note the resize
// for a key read of its own, which never comes.
bool CatchResizes() {
  if (g_resize_pipe[0] < 0 && ::pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGWINCH, &action, nullptr) == 0;
}

void DrainResizes() {
  char buffer[64];
  while (::read(g_resize_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Whether a screen row holds text: a letter or a digit.
bool HoldsText(const std::vector<Cell>& cells, int row) {
  for (int c = 0; c < kScreenColumns; ++c) {
    const std::uint8_t ch = cells[static_cast<std::size_t>((row - 1) * kScreenColumns + c)].ch;
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
      return true;
  }
  return false;
}

// Of the eight colours, those on which black text reads better than white.
bool LightColour(int ansi) {
  return ansi == COLOR_WHITE || ansi == COLOR_YELLOW || ansi == COLOR_CYAN || ansi == COLOR_GREEN;
}

// A terminfo string without its padding marks ("$<5>"), for writing raw.
std::string Unpadded(const char* cap) {
  std::string out;
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = cap; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char* Cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Cursor styles of the DECSCUSR kind: 1 blinking block, 3 blinking underline.
int CursorStyleOf(std::uint16_t shape) {
  if (shape & 0x2000) return 0;
  const int first = (shape >> 8) & 0x1F;
  return first < 4 ? 1 : 3;
}

}  // namespace

void EmergencyRestoreTerminal() noexcept {
  if (!g_emergency.armed.exchange(false)) return;
  std::size_t done = 0;
  while (done < g_emergency.length) {
    const ssize_t n =
        ::write(g_emergency.out_fd, g_emergency.bytes + done, g_emergency.length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // At once: a handler must not wait for a terminal that may never drain.
  ::tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.modes);
}

TerminalBackend::TerminalBackend(const Setup& setup) : setup_(setup) {}

std::unique_ptr<TerminalBackend> TerminalBackend::Open(const Setup& setup, std::string& error) {
  if (g_open.exchange(true)) {
    error = "the terminal is already in use";
    return nullptr;
  }
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(setup));
  if (!backend->Init(error)) return nullptr;
  return backend;
}

bool TerminalBackend::Init(std::string& error) {
  if (!::isatty(setup_.in_fd) || !::isatty(setup_.out_fd)) {
    error = "standard input and output must be a terminal";
    return false;
  }
  // The glyphs need a UTF-8 character type (only the character type:
  // numbers and messages stay in the C locale). A user who chose no locale
  // at all gets C.UTF-8, as terminals today are UTF-8; one who chose another
  // character set gets ASCII stand-ins for the glyphs.
  std::setlocale(LC_CTYPE, "");
  if (!Utf8Locale()) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype && (std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
  }
  const bool utf8 = Utf8Locale();

  struct termios modes {};
  ::tcgetattr(setup_.in_fd, &modes);

  in_ = ::fdopen(::dup(setup_.in_fd), "r");
  out_ = ::fdopen(::dup(setup_.out_fd), "w");
  if (!in_ || !out_) {
    error = "cannot open the terminal";
    return false;
  }
  const char* term = setup_.term.empty() ? std::getenv("TERM") : setup_.term.c_str();
  if (term == nullptr || *term == '\0') {
    error = "the terminal type is not set (TERM)";
    return false;
  }
  // The size comes from the terminal, also after a resize, never from
  // LINES and COLUMNS left in the environment by a shell.
  ::unsetenv("LINES");
  ::unsetenv("COLUMNS");
  screen_ = newterm(term, out_, in_);
  if (screen_ == nullptr) {
    error = std::string("unknown terminal type \"") + term + "\"";
    return false;
  }
  set_term(screen_);
  active_ = true;
  if (Cap("cup") == nullptr) {
    error = std::string("the terminal \"") + term + "\" cannot place the cursor";
    Restore();
    return false;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The keys send what the description lists (application cursor and
  // keypad modes). Meta mode stays off: with it, xterm-like terminals send
  // Alt with a letter as one 8-bit character instead of Esc and the letter.
  keypad(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  // The library reads no input, so it must not wait for input it will never
  // see before it writes.
  typeahead(-1);
  if (!CatchResizes()) {
    error = std::string("cannot watch the terminal's size: ") + std::strerror(errno);
    Restore();
    return false;
  }

  if (has_colors() && start_color() == OK) {
    const int rgb = tigetflag(const_cast<char*>("RGB"));
    if (rgb > 0 || COLORS >= 0x1000000) {
      colour_mode_ = ColourMode::kDirect;
    } else if (COLORS >= 16) {
      colour_mode_ = ColourMode::kSixteen;
    } else if (COLORS >= 8) {
      colour_mode_ = ColourMode::kEight;
    }
    // Pair 0 is light grey on black, the usual attribute 07h.
    if (colour_mode_ == ColourMode::kDirect) {
      assume_default_colors(kRgb[7], kRgb[0]);
    } else if (colour_mode_ != ColourMode::kNone) {
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
  }

  for (int ch = 0; ch < 256; ++ch) {
    const char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(ch));
    wchar_t glyph = static_cast<wchar_t>(Cp437ToAscii(static_cast<std::uint8_t>(ch)));
    if (utf8 && cp != 0 && ::wcwidth(static_cast<wchar_t>(cp)) == 1)
      glyph = static_cast<wchar_t>(cp);
    if (ch == 0) glyph = L' ';
    glyphs_[ch] = glyph;
  }
  has_dim_ = Cap("dim") != nullptr;
  keys_ = KeyMap::ForTerminal([](const char* name) { return Cap(name); }, utf8);

  // What a signal handler writes to give the terminal back.
  std::string bytes = Unpadded(Cap("sgr0")) + Unpadded(Cap("Se")) + Unpadded(Cap("cnorm")) +
                      Unpadded(Cap("rmkx")) + Unpadded(Cap("rmcup"));
  g_emergency.in_fd = setup_.in_fd;
  g_emergency.out_fd = setup_.out_fd;
  g_emergency.modes = modes;
  g_emergency.length = std::min(bytes.size(), sizeof g_emergency.bytes);
  std::memcpy(g_emergency.bytes, bytes.data(), g_emergency.length);
  g_emergency.armed = true;

  term_rows_ = LINES;
  term_cols_ = COLS;
  werase(stdscr);
  wnoutrefresh(stdscr);
  doupdate();
  return true;
}

TerminalBackend::~TerminalBackend() {
  Restore();
  if (screen_) delscreen(screen_);
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
  g_open = false;
}

void TerminalBackend::Restore() {
  if (!active_) return;
  SendPending(true);
  active_ = false;
  g_emergency.armed = false;
  set_term(screen_);
  curs_set(1);
  endwin();
  // The cursor's own shape back, once the library has let go.
  const std::string reset = Unpadded(Cap("Se"));
  std::fputs(reset.c_str(), out_);
  std::fflush(out_);
}

bool TerminalBackend::SupportsRows(int rows) const {
  return rows == 25 || ((rows == 43 || rows == 50) && term_rows_ >= rows);
}

int TerminalBackend::PairFor(int fg, int bg) {
  if (colour_mode_ != ColourMode::kDirect && fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
  if (colour_mode_ == ColourMode::kDirect && fg == kRgb[7] && bg == kRgb[0]) return 0;
  const auto key = std::make_pair(fg, bg);
  const auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  int pair = alloc_pair(fg, bg);
  if (pair < 0) pair = 0;
  pairs_[key] = pair;
  return pair;
}

void TerminalBackend::DrawCell(int index, const Cell& cell) {
  const int row = index / kScreenColumns - (first_row_ - 1);
  if (row < 0 || row >= term_rows_) return;
  const int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  if (cell.attr & 0x80) {
    if (blink_) {
      attrs |= A_BLINK;
    } else {
      bg |= 0x08;
    }
  }
  int pair = 0;
  switch (colour_mode_) {
    case ColourMode::kDirect: pair = PairFor(kRgb[fg], kRgb[bg]); break;
    case ColourMode::kSixteen:
      pair = PairFor(kAnsi[fg & 7] + (fg & 8), kAnsi[bg & 7] + (bg & 8));
      break;
    case ColourMode::kEight: {
      // Bright foregrounds are bold; dark grey is black made bold, or on
      // black light grey made dim. Where a bright and a dark colour would
      // become one colour (white on light grey, bright cyan on cyan), the
      // text takes black or white, whichever reads on the background.
      int f = kAnsi[fg & 7];
      const int b = kAnsi[bg & 7];
      if (fg == 8 && b == COLOR_BLACK) {
        f = COLOR_WHITE;
        if (has_dim_) attrs |= A_DIM;
      } else if (fg & 8) {
        attrs |= A_BOLD;
      }
      if (f == b && fg != (bg & 0x0F)) f = LightColour(b) ? COLOR_BLACK : COLOR_WHITE;
      pair = PairFor(f, b);
      break;
    }
    case ColourMode::kNone:
      // As a monochrome adapter shows colour attributes: a lit background
      // in reverse, bright foregrounds bold, blue on black underlined, dark
      // grey dim.
      if ((bg & 7) != 0) attrs |= A_REVERSE;
      if (fg == 8) {
        if (has_dim_) attrs |= A_DIM;
      } else if (fg & 8) {
        attrs |= A_BOLD;
      }
      if ((fg & 7) == 1 && (bg & 7) == 0) attrs |= A_UNDERLINE;
      break;
  }
  wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, 0, &pair);
  mvwadd_wch(stdscr, row, index % kScreenColumns, &cc);
}

void TerminalBackend::ApplyCursor() {
  const int row = cursor_.row - first_row_;
  const int style = row >= 0 && row < term_rows_ ? CursorStyleOf(cursor_shape_) : 0;
  if (style == 0) {
    curs_set(0);
  } else {
    wmove(stdscr, row, cursor_.col - 1);
    if (style != shown_cursor_style_) curs_set(Cap("Ss") ? 1 : (style == 1 ? 2 : 1));
  }
}

void TerminalBackend::SendCursorStyle() {
  // The shape goes out after the library's own output, which it flushes.
  const int row = cursor_.row - first_row_;
  const int style = row >= 0 && row < term_rows_ ? CursorStyleOf(cursor_shape_) : 0;
  if (style != 0 && style != shown_cursor_style_) {
    if (const char* ss = Cap("Ss")) {
      std::fputs(tiparm(ss, style), out_);
      std::fflush(out_);
    }
  }
  shown_cursor_style_ = style;
}

void TerminalBackend::Present(const std::vector<Cell>& cells, Pos cursor,
                              std::uint16_t cursor_shape, bool blink) {
  if (!active_) return;
  if (cells.size() != cells_.size() || blink != blink_) shown_valid_ = false;
  cells_ = cells;
  blink_ = blink;
  cursor_ = cursor;
  cursor_shape_ = cursor_shape;
  pending_ = true;
  SendPending(false);
}

namespace {
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void TerminalBackend::SendPending(bool waiting) {
  if (!pending_ || !active_) return;
  if (!waiting && sent_at_ms_ != 0 && SteadyMs() - sent_at_ms_ < kFrameMs) return;
  Send();
}

void TerminalBackend::Send() {
  pending_ = false;
  sent_at_ms_ = SteadyMs();
  set_term(screen_);
  CheckSize();
  if (too_small_) return;
  if (const int first = ChooseFirstRow(); first != first_row_) {
    first_row_ = first;
    shown_valid_ = false;
  }
  if (!shown_valid_) {
    werase(stdscr);
    shown_.assign(cells_.size(), Cell{});
  }
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (shown_valid_ && shown_[i] == cells_[i]) continue;
    DrawCell(static_cast<int>(i), cells_[i]);
    shown_[i] = cells_[i];
  }
  shown_valid_ = true;
  ApplyCursor();
  wnoutrefresh(stdscr);
  doupdate();
  SendCursorStyle();
}

void TerminalBackend::Redraw() {
  if (!active_) return;
  set_term(screen_);
  shown_valid_ = false;
  shown_cursor_style_ = -1;
  clearok(curscr, TRUE);
  if (!cells_.empty()) Send();
}

int TerminalBackend::ScreenRows() const {
  return cells_.empty() ? 25 : static_cast<int>(cells_.size() / kScreenColumns);
}

int TerminalBackend::ChooseFirstRow() const {
  const int rows = ScreenRows();
  if (term_rows_ >= rows || cells_.empty()) return 1;
  // One row short: the row that holds the visible cursor stays, and a
  // bottom row of text (the viewer's status line, a message) is worth more
  // than the top row, which holds a title or a frame.
  const bool cursor_shown = CursorStyleOf(cursor_shape_) != 0;
  if (cursor_shown && cursor_.row >= rows) return 2;
  if (cursor_shown && cursor_.row <= 1) return 1;
  return HoldsText(cells_, rows) ? 2 : 1;
}

void TerminalBackend::CheckSize() {
  term_rows_ = LINES;
  term_cols_ = COLS;
  const bool small = term_cols_ < kScreenColumns || term_rows_ < ScreenRows() - 1;
  if (small) {
    ShowTooSmall();
  } else if (too_small_) {
    too_small_ = false;
    shown_valid_ = false;
    shown_cursor_style_ = -1;
    clearok(curscr, TRUE);
  }
}

void TerminalBackend::ShowTooSmall() {
  const int rows = ScreenRows() - 1;
  if (too_small_ && message_rows_ == term_rows_ && message_cols_ == term_cols_) return;
  too_small_ = true;
  message_rows_ = term_rows_;
  message_cols_ = term_cols_;
  shown_valid_ = false;
  const std::string message[] = {
      "The terminal is too small (" + std::to_string(term_cols_) + "x" +
          std::to_string(term_rows_) + ").",
      "This program needs at least " + std::to_string(kScreenColumns) + " columns and " +
          std::to_string(rows) + " rows.",
      "Enlarge the window to go on; Esc or Ctrl-C ends the program.",
  };
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  int row = 0;
  for (const std::string& line : message) {
    // Wrapped by hand at the terminal's width, so that nothing is cut.
    for (std::size_t at = 0; at < line.size() && row < term_rows_; at += term_cols_) {
      mvwaddnstr(stdscr, row++, 0, line.c_str() + at, term_cols_);
    }
  }
  curs_set(0);
  shown_cursor_style_ = -1;
  wnoutrefresh(stdscr);
  doupdate();
}

bool TerminalBackend::ReadAvailable() {
  char buffer[4096];
  for (;;) {
    struct pollfd fd {
      setup_.in_fd, POLLIN, 0
    };
    if (::poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    const ssize_t n = ::read(setup_.in_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      input_closed_ = true;
      return false;
    }
    keys_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded_);
  }
}

void TerminalBackend::HandleResize() {
  DrainResizes();
  struct winsize size {};
  if (::ioctl(setup_.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
  }
  // The terminal may have wrapped or cut what it showed: draw it all.
  CheckSize();
  if (!too_small_) Redraw();
}

void TerminalBackend::ReadInput(int timeout_ms) {
  if (!active_ || ended_) {
    if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
    return;
  }
  // What the user waits on is on the terminal before the wait.
  SendPending(timeout_ms > 0);
  set_term(screen_);
  struct pollfd fds[2] = {{input_closed_ ? -1 : setup_.in_fd, POLLIN, 0},
                          {g_resize_pipe[0], POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) > 0) {
    if (fds[1].revents & POLLIN) HandleResize();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
  }
  // A key begun (an Esc, part of a sequence) waits a moment for the rest;
  // an Esc that nothing follows in that time stands alone.
  while (keys_.Pending()) {
    struct pollfd fd {
      input_closed_ ? -1 : setup_.in_fd, POLLIN, 0
    };
    if (::poll(&fd, 1, setup_.escape_delay_ms) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) &&
        ReadAvailable()) {
      continue;
    }
    keys_.Expire(decoded_);
  }
  if (too_small_ && !decoded_.empty()) {
    bool end = false;
    for (KeyWord key : decoded_) end = end || key == kKeyEsc || key == kKeyCtrlC;
    decoded_.clear();
    if (end) {
      ended_ = true;
      keys_.Clear();
      throw EndRequested{"the terminal is too small (" + std::to_string(term_cols_) + "x" +
                             std::to_string(term_rows_) + ")",
                         0};
    }
  }
}

void TerminalBackend::DiscardInput() {
  if (!active_) return;
  ::tcflush(setup_.in_fd, TCIFLUSH);
  keys_.Clear();
  decoded_.clear();
}

void TerminalBackend::PollKeys(std::deque<KeyWord>& keys) {
  ReadInput(0);
  keys.insert(keys.end(), decoded_.begin(), decoded_.end());
  decoded_.clear();
}

void TerminalBackend::WaitInput(int ms) {
  if (!decoded_.empty() || ms <= 0) return;
  ReadInput(ms);
}

void TerminalBackend::Sleep(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    ReadInput(static_cast<int>(left));
  }
}

void TerminalBackend::Bell() {
  if (!active_) return;
  SendPending(true);
  set_term(screen_);
  beep();
}

}  // namespace tavo::platform
