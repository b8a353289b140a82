#include "platform/terminal_backend.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <thread>

#include "common/pseudo_terminal.h"

namespace tavo::platform {
namespace {

using ::tavo::testing::PseudoTerminal;

bool Has(const std::string& out, const std::string& part) {
  return out.find(part) != std::string::npos;
}

// A backend on a pseudo-terminal of the given size, as an xterm.
struct Fixture {
  explicit Fixture(int rows = 25, int cols = 80, const char* term = "xterm-256color")
      : pty(rows, cols) {
    TerminalBackend::Setup setup;
    setup.in_fd = setup.out_fd = pty.SlaveFd();
    setup.term = term;
    std::string error;
    backend = TerminalBackend::Open(setup, error);
    if (!backend) ADD_FAILURE() << error;
    pty.Drain();
  }
  void Show(const std::vector<Cell>& cells, std::uint16_t shape = 0x2000, bool blink = true,
            int row = 1, int col = 1) {
    backend->Present(cells, {row, col}, shape, blink);
  }
  PseudoTerminal pty;
  std::unique_ptr<TerminalBackend> backend;
};

std::vector<Cell> Screen(std::uint8_t ch, std::uint8_t attr, int rows = 25) {
  return std::vector<Cell>(static_cast<std::size_t>(rows) * 80, Cell{ch, attr});
}

void Put(std::vector<Cell>& cells, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text)
    cells[(row - 1) * 80 + (col++ - 1)] = Cell{static_cast<std::uint8_t>(c), attr};
}

TEST(TerminalBackend, SendsOnlyWhatChanged) {
  Fixture f;
  auto cells = Screen(0xB1, 0x07);
  f.Show(cells);
  const std::string full = f.pty.Drain();
  EXPECT_GT(full.size(), 2000u * 3);  // every cell, each a three-byte glyph
  f.Show(cells);
  EXPECT_EQ(f.pty.Drain(), "");
  cells[12 * 80 + 40] = Cell{'X', 0x07};
  f.Show(cells);
  const std::string one = f.pty.Drain();
  EXPECT_TRUE(Has(one, "X"));
  EXPECT_LT(one.size(), 20u);
}

// Pictures given within one display frame of the last one sent are kept:
// the terminal gets the last of them, at the latest when the program waits.
TEST(TerminalBackend, PicturesWithinAFrameAreSentBeforeTheProgramWaits) {
  Fixture f;
  auto cells = Screen(' ', 0x07);
  Put(cells, 5, 10, "FIRST", 0x07);
  const auto start = std::chrono::steady_clock::now();
  f.Show(cells);
  Put(cells, 5, 10, "SECOND", 0x07);
  f.Show(cells);
  Put(cells, 5, 10, "THIRD!", 0x07);
  f.Show(cells);
  const bool within_a_frame =
      std::chrono::steady_clock::now() - start < std::chrono::milliseconds(10);
  f.backend->WaitInput(1);
  // Kept again, and sent by a poll once its frame is over.
  Put(cells, 5, 10, "FOURTH", 0x07);
  f.Show(cells);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::deque<KeyWord> keys;
  f.backend->PollKeys(keys);
  const std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "FIRST"));
  EXPECT_TRUE(Has(out, "THIRD!"));
  EXPECT_TRUE(Has(out, "FOURTH"));
  if (within_a_frame) {
    EXPECT_FALSE(Has(out, "SECOND")) << "a picture replaced within its frame";
  }
}

TEST(TerminalBackend, GlyphsAndPcColours) {
  const struct {
    std::uint8_t ch, attr;
    bool blink;
    std::vector<std::string> expect;
  } cases[] = {
      {0xB1, 0x1F, true, {"\xE2\x96\x92", "\033[97m", "\033[44m"}},  // white on blue
      {0x01, 0x4E, true, {"\xE2\x98\xBA", "\033[93m", "\033[41m"}},  // yellow on red
      {0xC9, 0x06, true, {"\xE2\x95\x94", "\033[33m"}},              // brown
      {'A', 0xC0, false, {"A", "\033[30m", "\033[101m"}},            // bright red background
      {'A', 0xC0, true, {"A", "5m", "\033[41m"}},                    // blinking on red
  };
  for (const auto& c : cases) {
    Fixture f;
    auto cells = Screen(' ', 0x07);
    cells[0] = Cell{c.ch, c.attr};
    f.Show(cells, 0x2000, c.blink);
    const std::string out = f.pty.Drain();
    for (const std::string& part : c.expect) {
      EXPECT_TRUE(Has(out, part)) << "attr " << int(c.attr) << " wants " << part.substr(1);
    }
  }
}

// The rendition in force where `marker` is first written: the SGR numbers
// sent before it, each "0" (or an empty SGR) starting afresh.
std::set<int> RenditionAt(const std::string& out, char marker) {
  std::set<int> on;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == marker) return on;
    if (out[i] != '\033' || i + 1 >= out.size() || out[i + 1] != '[') continue;
    std::size_t end = i + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end >= out.size() || out[end] != 'm') continue;
    const std::string params = out.substr(i + 2, end - i - 2);
    if (params.empty()) on.clear();
    for (std::size_t at = 0; at <= params.size();) {
      const std::size_t semi = std::min(params.find(';', at), params.size());
      if (semi > at) {
        const int n = std::stoi(params.substr(at, semi - at));
        if (n == 0) {
          on.clear();
        } else {
          // A new colour replaces the old one of its kind.
          std::erase_if(
              on, [n](int old) { return n >= 30 && old / 10 == n / 10 && old != 38 && old != 48; });
          on.insert(n);
        }
      }
      at = semi + 1;
    }
    i = end;
  }
  return {};
}

TEST(TerminalBackend, EightColoursKeepTextReadable) {
  const struct {
    std::uint8_t attr;
    std::set<int> want;
  } cases[] = {
      {0x1E, {1, 33, 44}},  // yellow on blue: bold brown
      {0x7F, {1, 30, 47}},  // white on light grey: black, as white would vanish
      {0x3B, {1, 30, 46}},  // bright cyan on cyan
      {0x1B, {1, 36, 44}},  // bright cyan on blue: as it is
      {0x78, {1, 30, 47}},  // dark grey on light grey: bold black
      {0x08, {2, 37, 40}},  // dark grey on black: light grey, dim
      {0x4C, {1, 37, 41}},  // bright red on red
      {0x07, {}},           // the terminal's own colours
  };
  for (const auto& c : cases) {
    Fixture f(25, 80, "xterm");
    ASSERT_EQ(f.backend->Colours(), TerminalBackend::ColourMode::kEight);
    auto cells = Screen(' ', 0x07);
    cells[0] = Cell{'Q', c.attr};
    f.Show(cells);
    std::set<int> got = RenditionAt(f.pty.Drain(), 'Q');
    got.erase(39);
    got.erase(49);
    EXPECT_EQ(got, c.want) << "attr " << std::hex << int(c.attr);
  }
}

TEST(TerminalBackend, WithoutColoursAttributesShowAsOnAMonochromeDisplay) {
  const struct {
    std::uint8_t attr;
    std::set<int> want;
  } cases[] = {
      {0x70, {7}},     // the monochrome set's windows: reverse
      {0x7F, {1, 7}},  // its input fields and titles: reverse and bold
      {0x7E, {1, 7}}, {0x0F, {1}}, {0x07, {}}, {0x01, {4}},  // underline
      {0x1F, {1, 7}},  // a colour attribute: its lit background in reverse
  };
  for (const auto& c : cases) {
    Fixture f(25, 80, "vt100");
    ASSERT_EQ(f.backend->Colours(), TerminalBackend::ColourMode::kNone);
    EXPECT_TRUE(f.backend->Monochrome());
    auto cells = Screen(' ', 0x07);
    cells[0] = Cell{'Q', c.attr};
    f.Show(cells);
    EXPECT_EQ(RenditionAt(f.pty.Drain(), 'Q'), c.want) << "attr " << std::hex << int(c.attr);
  }
  // The console takes the display for a monochrome one, as the colour
  // sets' rule wants.
  Fixture f(25, 80, "vt100");
  Console console(std::move(f.backend));
  EXPECT_TRUE(console.Monochrome());
  EXPECT_EQ(console.VideoMode(), 7);
}

TEST(TerminalBackend, CursorShapes) {
  Fixture f;
  const auto cells = Screen(' ', 0x07);
  f.Show(cells, 0x0607, true, 5, 10);
  std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "\033[3 q")) << "underline";
  EXPECT_TRUE(Has(out, "\033[5;10H")) << "position";
  f.Show(cells, 0x0007, true, 5, 10);
  EXPECT_TRUE(Has(f.pty.Drain(), "\033[1 q")) << "block";
  f.Show(cells, 0x2000, true, 5, 10);
  EXPECT_TRUE(Has(f.pty.Drain(), "\033[?25l")) << "hidden";
  f.Show(cells, 0x0607, true, 5, 10);
  EXPECT_TRUE(Has(f.pty.Drain(), "\033[?25h")) << "shown again";
}

TEST(TerminalBackend, SmallTerminalShowsAMessageThenTheScreenWhenEnlarged) {
  Fixture f(20, 60);
  auto cells = Screen(' ', 0x07);
  Put(cells, 3, 5, "HELLO SCREEN", 0x1F);
  f.Show(cells);
  EXPECT_TRUE(f.backend->TooSmall());
  std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "too small (60x20)")) << out;
  EXPECT_FALSE(Has(out, "HELLO"));

  // Keys typed while the screen cannot be seen are dropped.
  f.pty.Type("abc");
  std::deque<KeyWord> keys;
  f.backend->WaitInput(100);
  f.backend->PollKeys(keys);
  EXPECT_TRUE(keys.empty());

  f.pty.Resize(25, 80);
  ::raise(SIGWINCH);
  f.backend->WaitInput(200);
  f.backend->PollKeys(keys);
  EXPECT_FALSE(f.backend->TooSmall());
  out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "HELLO SCREEN")) << out;
}

TEST(TerminalBackend, ResizeRedrawsEverything) {
  Fixture f;
  auto cells = Screen('.', 0x07);
  Put(cells, 25, 70, "LAST ROW", 0x07);
  f.Show(cells);
  f.pty.Drain();
  f.pty.Resize(30, 100);
  ::raise(SIGWINCH);
  std::deque<KeyWord> keys;
  f.backend->WaitInput(200);
  f.backend->PollKeys(keys);
  const std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "LAST ROW"));
  EXPECT_EQ(f.backend->TerminalRows(), 30);
}

TEST(TerminalBackend, TallScreensNeedTheRows) {
  {
    Fixture f(25, 80);
    EXPECT_TRUE(f.backend->SupportsRows(25));
    EXPECT_FALSE(f.backend->SupportsRows(43));
    EXPECT_FALSE(f.backend->SupportsRows(50));
  }
  Fixture f(50, 80);
  EXPECT_TRUE(f.backend->SupportsRows(43));
  EXPECT_TRUE(f.backend->SupportsRows(50));
  auto cells = Screen(' ', 0x07, 50);
  Put(cells, 50, 1, "ROW FIFTY", 0x07);
  f.Show(cells);
  EXPECT_FALSE(f.backend->TooSmall());
  EXPECT_TRUE(Has(f.pty.Drain(), "ROW FIFTY"));
}

// A 24-row terminal shows 24 of the 25 rows: the bottom row when it holds
// text or the cursor, else the top row.
TEST(TerminalBackend, OneRowShortShowsTheRowsThatMatter) {
  Fixture f(24, 80);
  auto cells = Screen(0xB1, 0x07);
  Put(cells, 1, 30, " TITLE ROW ", 0x7F);
  Put(cells, 24, 1, "ROW24", 0x07);
  for (int c = 1; c <= 80; ++c) cells[24 * 80 + c - 1] = Cell{0xC4, 0x70};  // a frame's bottom line
  f.Show(cells);
  EXPECT_FALSE(f.backend->TooSmall());
  EXPECT_EQ(f.backend->FirstShownRow(), 1);
  std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "TITLE ROW")) << out;
  EXPECT_TRUE(Has(out, "\033[24;1HROW24") || Has(out, "ROW24")) << out;

  // A status line on the bottom row: the title row goes.
  Put(cells, 25, 1, " PgDn,PgUp  Line : 1 ", 0x0F);
  f.Show(cells);
  EXPECT_EQ(f.backend->FirstShownRow(), 2);
  out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "Line : 1")) << out;
  EXPECT_FALSE(Has(out, "TITLE ROW")) << "drawn anew without the top row";

  // The visible cursor's row is shown whatever the rows hold.
  f.Show(cells, 0x0607, true, 1, 35);
  EXPECT_EQ(f.backend->FirstShownRow(), 1);
  EXPECT_TRUE(Has(f.pty.Drain(), "TITLE ROW"));
  for (int c = 1; c <= 80; ++c) cells[24 * 80 + c - 1] = Cell{0xC4, 0x70};
  f.Show(cells, 0x0607, true, 25, 10);
  EXPECT_EQ(f.backend->FirstShownRow(), 2);
  EXPECT_TRUE(Has(f.pty.Drain(), "\033[24;10H")) << "the cursor on the terminal's last row";
}

TEST(TerminalBackend, EscOrCtrlCAtTheTooSmallMessageEndsTheProgramOnce) {
  for (const char* key : {"\003", "\033"}) {
    Fixture f(23, 80);
    f.Show(Screen(' ', 0x07));
    ASSERT_TRUE(f.backend->TooSmall());
    EXPECT_TRUE(Has(f.pty.Drain(), "needs at least 80 columns and 24 rows"));
    f.pty.Type(std::string("ab") + key);
    std::deque<KeyWord> keys;
    std::string reason;
    for (int i = 0; i < 40 && reason.empty(); ++i) {
      try {
        f.backend->WaitInput(50);
        f.backend->PollKeys(keys);
      } catch (const EndRequested& end) {
        reason = end.reason;
      }
    }
    EXPECT_EQ(reason, "the terminal is too small (80x23)");
    EXPECT_TRUE(keys.empty());
    // Nothing is read any more: the program ends without a second throw.
    f.pty.Type("\003");
    f.backend->WaitInput(50);
    EXPECT_NO_THROW(f.backend->PollKeys(keys));
    EXPECT_NO_THROW(f.backend->Sleep(30));
  }
}

TEST(TerminalBackend, BellRingsTheTerminalBell) {
  Fixture f;
  f.Show(Screen(' ', 0x07));
  f.pty.Drain();
  f.backend->Bell();
  EXPECT_EQ(f.pty.Drain(), "\a");
}

TEST(TerminalBackend, RestoreGivesTheTerminalBackOnce) {
  Fixture f;
  f.Show(Screen(' ', 0x07), 0x2000);
  f.pty.Drain();
  f.backend->Restore();
  const std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "\033[?1049l")) << "leaves the full screen";
  EXPECT_TRUE(Has(out, "\033[?25h")) << "cursor visible";
  EXPECT_TRUE(Has(out, "\033[2 q")) << "cursor shape reset";
  f.backend->Restore();
  f.Show(Screen('X', 0x07));
  EXPECT_EQ(f.pty.Drain(), "");
  // Nothing is left for an emergency.
  EmergencyRestoreTerminal();
  EXPECT_EQ(f.pty.Drain(), "");
}

TEST(TerminalBackend, EmergencyRestoreWritesTheExitSequences) {
  Fixture f;
  f.Show(Screen(' ', 0x07), 0x2000);
  f.pty.Drain();
  EmergencyRestoreTerminal();
  const std::string out = f.pty.Drain();
  EXPECT_TRUE(Has(out, "\033[?1049l"));
  EXPECT_TRUE(Has(out, "\033[?25h"));
  EmergencyRestoreTerminal();
  EXPECT_EQ(f.pty.Drain(), "");
}

TEST(TerminalBackend, RefusesWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TerminalBackend::Setup setup;
  setup.in_fd = fds[0];
  setup.out_fd = fds[1];
  setup.term = "xterm";
  std::string error;
  EXPECT_EQ(TerminalBackend::Open(setup, error), nullptr);
  EXPECT_EQ(error, "standard input and output must be a terminal");
  ::close(fds[0]);
  ::close(fds[1]);

  // In a child: the terminal library keeps a little memory of a failed start
  // for the rest of the process.
  PseudoTerminal pty(25, 80);
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    setup.in_fd = setup.out_fd = pty.SlaveFd();
    setup.term = "no-such-terminal";
    const bool opened = TerminalBackend::Open(setup, error) != nullptr;
    const std::string said = (opened ? "opened" : error);
    [[maybe_unused]] auto n = ::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(said, "unknown terminal type \"no-such-terminal\"");
}

}  // namespace
}  // namespace tavo::platform
