#include "platform/terminal_backend.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"

namespace tavo::platform {
namespace {

// PC colour numbers to the ANSI order the terminal uses.
constexpr int kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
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
    const ssize_t n = ::write(g_emergency.out_fd, g_emergency.bytes + done, g_emergency.length - done);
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
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  set_escdelay(setup_.escape_delay_ms);
  nodelay(stdscr, TRUE);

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
    if (utf8 && cp != 0 && ::wcwidth(static_cast<wchar_t>(cp)) == 1) glyph = static_cast<wchar_t>(cp);
    if (ch == 0) glyph = L' ';
    glyphs_[ch] = glyph;
  }
  keys_ = KeyMap::ForCurrentTerminal();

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
    case ColourMode::kDirect:
      pair = PairFor(kRgb[fg], kRgb[bg]);
      break;
    case ColourMode::kSixteen:
      pair = PairFor(kAnsi[fg & 7] + (fg & 8), kAnsi[bg & 7] + (bg & 8));
      break;
    case ColourMode::kEight:
      if (fg & 8) attrs |= A_BOLD;
      pair = PairFor(kAnsi[fg & 7], kAnsi[bg & 7]);
      break;
    case ColourMode::kNone:
      if ((bg & 7) != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, 0, &pair);
  mvwadd_wch(stdscr, index / kScreenColumns, index % kScreenColumns, &cc);
}

void TerminalBackend::ApplyCursor() {
  const int style = CursorStyleOf(cursor_shape_);
  if (style == 0) {
    curs_set(0);
  } else {
    wmove(stdscr, cursor_row_ - 1, cursor_col_ - 1);
    if (style != shown_cursor_style_) curs_set(Cap("Ss") ? 1 : (style == 1 ? 2 : 1));
  }
}

void TerminalBackend::SendCursorStyle() {
  // The shape goes out after the library's own output, which it flushes.
  const int style = CursorStyleOf(cursor_shape_);
  if (style != 0 && style != shown_cursor_style_) {
    if (const char* ss = Cap("Ss")) {
      std::fputs(tiparm(ss, style), out_);
      std::fflush(out_);
    }
  }
  shown_cursor_style_ = style;
}

void TerminalBackend::Present(const std::vector<Cell>& cells, int cursor_row, int cursor_col,
                              std::uint16_t cursor_shape, bool blink) {
  if (!active_) return;
  set_term(screen_);
  if (cells.size() != cells_.size() || blink != blink_) shown_valid_ = false;
  cells_ = cells;
  blink_ = blink;
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_shape_ = cursor_shape;
  CheckSize();
  if (too_small_) return;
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
  if (!cells_.empty()) Present(std::vector<Cell>(cells_), cursor_row_, cursor_col_, cursor_shape_, blink_);
}

void TerminalBackend::CheckSize() {
  term_rows_ = LINES;
  term_cols_ = COLS;
  const int rows = cells_.empty() ? 25 : static_cast<int>(cells_.size() / kScreenColumns);
  const bool small = term_cols_ < kScreenColumns || term_rows_ < rows;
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
  const int rows = cells_.empty() ? 25 : static_cast<int>(cells_.size() / kScreenColumns);
  if (too_small_ && message_rows_ == term_rows_ && message_cols_ == term_cols_) return;
  too_small_ = true;
  message_rows_ = term_rows_;
  message_cols_ = term_cols_;
  shown_valid_ = false;
  const std::string message[] = {
      "The terminal is too small (" + std::to_string(term_cols_) + "x" + std::to_string(term_rows_) +
          ").",
      "This program needs at least " + std::to_string(kScreenColumns) + " columns and " +
          std::to_string(rows) + " rows.",
      "Enlarge the window to go on; Ctrl-C ends the program.",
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

void TerminalBackend::ReadEvents(int timeout_ms) {
  if (!active_) return;
  set_term(screen_);
  wtimeout(stdscr, timeout_ms);
  wint_t ch = 0;
  int got = wget_wch(stdscr, &ch);
  wtimeout(stdscr, 0);
  const std::size_t first = pending_.size();
  while (got != ERR) {
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      // The terminal may have wrapped or cut what it showed: draw it all.
      CheckSize();
      if (!too_small_) Redraw();
    } else {
      pending_.push_back(TermEvent{got == KEY_CODE_YES, static_cast<int>(ch)});
    }
    got = wget_wch(stdscr, &ch);
  }
  // An Esc that ends what arrived stood alone (the library has waited for
  // the rest of a key already): a key typed later is not its Alt partner.
  if (pending_.size() > first && !pending_.back().is_key && pending_.back().value == 27) {
    pending_.back() = TermEvent{true, kLoneEscape};
  }
  if (too_small_) {
    for (const TermEvent& e : pending_) {
      if (!e.is_key && e.value == 3) {
        Restore();
        std::raise(SIGINT);
      }
    }
    pending_.clear();
  }
}

void TerminalBackend::PollKeys(std::deque<KeyWord>& keys) {
  ReadEvents(0);
  keys_.Decode(pending_, keys);
  pending_.clear();
}

void TerminalBackend::WaitInput(int ms) {
  if (!pending_.empty() || ms <= 0) return;
  ReadEvents(ms);
}

void TerminalBackend::Sleep(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    if (!active_) {
      ::poll(nullptr, 0, static_cast<int>(left));
      break;
    }
    ReadEvents(static_cast<int>(left));
  }
}

void TerminalBackend::Bell() {
  if (!active_) return;
  set_term(screen_);
  beep();
}

}  // namespace tavo::platform
