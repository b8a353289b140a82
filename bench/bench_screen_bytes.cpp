// Bytes the terminal backend writes for one progress step of the installer
// (item line, elapsed time, bar) against a full redraw of the 80x25 screen.
// The backend runs on a pseudo-terminal; every byte it writes is counted.
//
// Usage: bench_screen_bytes [TERM...]   (default: xterm-256color tmux-256color)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/pseudo_terminal.h"
#include "env/color_set.h"
#include "platform/console.h"
#include "platform/terminal_backend.h"
#include "ui/boxes.h"
#include "ui/screen.h"
#include "ui/windows.h"

using tavo::platform::Console;
using tavo::platform::TerminalBackend;
using tavo::testing::PseudoTerminal;

namespace {

constexpr int kItems = 117;
const tavo::env::ColorSet kColours = tavo::env::kBlueSet;

std::string PadRight(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The screen as it stands during the item loop, drawn by the screen kit:
// shaded background, the intro dialog with its text, the path line and the
// progress window. Windows open without effects, which only cost time here.
void DrawProgressScreen(Console& c, tavo::ui::WindowStack& windows) {
  using namespace tavo::ui;
  FillRect(c, Rect{1, 1, 25, 80}, 0x07, 0xB1);
  windows.OpenDialog(Rect::Sized({1, 1}, 25, 80), 25, kColours[1], ShadowType::None,
                     CloseEffect::None);
  windows.WriteEdgeShifted(EdgeRow::Top, EdgeAlign::Centre, EdgeShift::Up, kColours[4],
                           " TAVO Disk Update Program ");
  for (int i = 1; i <= 9; ++i) {
    WriteTilde(c, {i + 3, 5}, kColours[3], kColours[1],
               PadRight("During this process, all of the new ~TAVO~ snippets will be unpacked " +
                            std::to_string(i),
                        74));
  }
  WriteTilde(c, {22, 4}, kColours[5], kColours[1],
             PadRight("          TAVO Path : ~C:\\HOME\\ANN\\TAVO", 75));
  windows.OpenFramedWindow(Rect::Sized({15, 5}, 5, 68), kColours[1], kColours[1], 3,
                           ShadowType::Right, CloseEffect::None, LitEdges::TopLeft);
  windows.WriteEdge(EdgeRow::Top, EdgeAlign::Centre, kColours[4], " Update TAVO : TAVO9502 ");
}

// What one item changes: the item line, the time and the bar.
void DrawStep(Console& c, int item) {
  using namespace tavo::ui;
  static const char* kPackets[] = {"CRT.TVO", "DOS.TVO", "STRINGS.TVO", "MEMORY.TVO", "FILES.TVO"};
  static const char* kSubjects[] = {"Fast screen writes", "Reading the keyboard buffer",
                                    "Sorting an array of strings", "Finding the largest free block",
                                    "Directory search with wildcards"};
  const std::string text = std::string(kPackets[item % 5]) + " " + kSubjects[(item * 3) % 5];
  WriteTilde(c, {16, 7}, kColours[1], kColours[3],
             PadRight(std::to_string(item), 4) + PadRight(text, 58));
  const int seconds = item * 2 / 3;  // about one and a half items a second
  char time[32];
  std::snprintf(time, sizeof time, "Time : %02d:%02d", seconds / 60, seconds % 60);
  WriteTilde(c, {16, 59}, kColours[1], kColours[3], time);
  ProgressBar(c, {17, 7}, 64, kColours[3], item, kItems);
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
  tavo::ui::WindowStack windows(console);
  pty.Drain();

  DrawProgressScreen(console, windows);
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
    std::printf("%-16s %10zu B %10zu B %8.1f B %8zu B %7.2f%%  %s\n", term, f.first_paint, f.redraw,
                mean, f.step_max, share, met ? "met" : "MISSED");
  }
  return ok ? 0 : 1;
}
