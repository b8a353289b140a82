// Bytes the terminal backend writes for one progress step of the installer
// (item line, elapsed time, bar) against a full redraw of the 80x25 screen.
// The backend runs on a pseudo-terminal; every byte it writes is counted.
//
// Usage: bench_screen_bytes [TERM...]   (default: xterm-256color tmux-256color)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/pseudo_terminal.h"
#include "platform/terminal_backend.h"

using tavo::platform::Console;
using tavo::platform::PseudoTerminal;
using tavo::platform::TerminalBackend;

namespace {

constexpr int kItems = 117;
constexpr std::uint8_t kWindow = 0x1F;  // window fill and frame
constexpr std::uint8_t kText = 0x1E;    // item line, time and bar
constexpr std::uint8_t kTitle = 0x1A;

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::string PadRight(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The screen as it stands during the item loop: shaded background, the
// intro dialog, the path line and the progress window with its scale.
void DrawProgressScreen(Console& c) {
  for (int r = 1; r <= 25; ++r) c.PutText(r, 1, 0x07, Repeat('\xB1', 80));
  c.PutText(2, 3, kWindow, "\xC9" + Repeat('\xCD', 74) + "\xBB");
  for (int r = 3; r <= 23; ++r) c.PutText(r, 3, kWindow, "\xBA" + Repeat(' ', 74) + "\xBA");
  c.PutText(24, 3, kWindow, "\xC8" + Repeat('\xCD', 74) + "\xBC");
  c.PutText(2, 28, kTitle, " TAVO Disk Update Program ");
  for (int i = 0; i < 9; ++i) {
    c.PutText(4 + i, 5, kWindow, PadRight("This program will install the new TAVO snippets, line " +
                                              std::to_string(i + 1), 74));
  }
  c.PutText(22, 4, kWindow, PadRight("            TAVO Path : C:\\HOME\\ANN\\TAVO", 75));
  c.PutText(15, 5, kWindow, "\xDA" + Repeat('\xC4', 66) + "\xBF");
  for (int r = 16; r <= 18; ++r) c.PutText(r, 5, kWindow, "\xB3" + Repeat(' ', 66) + "\xB3");
  c.PutText(19, 5, kWindow, "\xC0" + Repeat('\xC4', 66) + "\xD9");
  c.PutText(15, 26, kTitle, " Update TAVO : TAVO9502 ");
  std::string scale = "0%" + Repeat('.', 58) + "100%";
  scale.replace(32, 3, "50%");
  c.PutText(18, 7, kText, scale);
}

// What one item changes: the item line, the time and the bar.
void DrawStep(Console& c, int item) {
  static const char* kPackets[] = {"CRT.TVO", "DOS.TVO", "STRINGS.TVO", "MEMORY.TVO", "FILES.TVO"};
  static const char* kSubjects[] = {"Fast screen writes", "Reading the keyboard buffer",
                                    "Sorting an array of strings", "Finding the largest free block",
                                    "Directory search with wildcards"};
  const std::string text = std::string(kPackets[item % 5]) + " " + kSubjects[(item * 3) % 5];
  c.PutText(16, 7, kText, PadRight(std::to_string(item), 4) + PadRight(text, 58));
  const int seconds = item * 2 / 3;  // about one and a half items a second
  char time[32];
  std::snprintf(time, sizeof time, "Time : %02d:%02d", seconds / 60, seconds % 60);
  c.PutText(16, 59, kText, time);
  const int percent = static_cast<int>(100.0 * item / kItems + 0.5);
  const int filled = percent * 64 / 100;
  c.PutText(17, 7, kText, Repeat('\xB1', filled));
  c.PutText(17, 7 + filled, 0x1F, Repeat('\xDB', 64 - filled));
}

struct Figures {
  std::size_t first_paint = 0, redraw = 0, step_max = 0, step_total = 0;
};

bool Measure(const char* term, Figures& f) {
  PseudoTerminal pty(25, 80);
  if (!pty.Ok()) return false;
  TerminalBackend::Setup setup;
  setup.in_fd = setup.out_fd = pty.SlaveFd();
  setup.term = term;
  std::string error;
  auto backend = TerminalBackend::Open(setup, error);
  if (!backend) {
    std::fprintf(stderr, "bench_screen_bytes: %s: %s\n", term, error.c_str());
    return false;
  }
  TerminalBackend* raw = backend.get();
  Console console(std::move(backend));
  console.HiddenCursor();
  pty.Drain();

  DrawProgressScreen(console);
  DrawStep(console, 1);
  console.Present();
  f.first_paint = pty.Drain().size();

  raw->Redraw();  // as after a resize: everything again
  f.redraw = pty.Drain().size();

  for (int item = 2; item <= kItems; ++item) {
    DrawStep(console, item);
    console.Present();
    const std::size_t bytes = pty.Drain(5).size();
    f.step_max = std::max(f.step_max, bytes);
    f.step_total += bytes;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> terms(argv + 1, argv + argc);
  if (terms.empty()) terms = {"xterm-256color", "tmux-256color"};
  bool ok = true;
  std::printf("%-16s %12s %12s %10s %10s %8s  %s\n", "terminal", "first paint", "full redraw",
              "step mean", "step max", "max/full", "goal: step <= 5% of a full redraw");
  for (const char* term : terms) {
    Figures f;
    if (!Measure(term, f)) {
      ok = false;
      continue;
    }
    const double mean = static_cast<double>(f.step_total) / (kItems - 1);
    const std::size_t full = std::min(f.first_paint, f.redraw);
    const double share = 100.0 * static_cast<double>(f.step_max) / static_cast<double>(full);
    const bool met = share <= 5.0;
    ok = ok && met;
    std::printf("%-16s %10zu B %10zu B %8.1f B %8zu B %7.2f%%  %s\n", term, f.first_paint, f.redraw, mean,
                f.step_max, share, met ? "met" : "MISSED");
  }
  return ok ? 0 : 1;
}
