// A small full-screen program for the terminal tests: it draws a screen with
// frames, shades and colours, shows the key code of every key it receives,
// and ends in the way the key asks for:
//   q   normal end (exit code 0)
//   !   exit(1) straight away, without unwinding
//   c   a crash (SIGSEGV)
//   t   an exception nobody catches
// Esc or Ctrl-C while the terminal is too small end it with exit code 1.
// Started with --font8x8 it asks for the 43/50-row screen.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/key_map.h"
#include "platform/terminal_session.h"

using tavo::platform::Console;
using tavo::platform::KeyWord;

namespace {

void Draw(Console& console) {
  const int rows = console.Rows();
  for (int r = 1; r <= rows; ++r) console.PutText({r, 1}, 0x07, std::string(80, '\xB1'));
  console.PutText({1, 1}, 0x70, " UI probe" + std::string(71, ' '));
  console.PutText({3, 5}, 0x1F, "\xC9" + std::string(30, '\xCD') + "\xBB");
  console.PutText({4, 5}, 0x1F, "\xBA Keys arrive as key codes:    \xBA");
  console.PutText({5, 5}, 0x1F, "\xC8" + std::string(30, '\xCD') + "\xBC");
  console.PutText({7, 5}, 0x4E, " \x01 q: end  !: exit 1  c: crash ");
  char line[80];
  std::snprintf(line, sizeof line, " Rows: %d  PID: %d ", rows, static_cast<int>(::getpid()));
  console.PutText({9, 5}, 0x07, line);
  console.PutText({rows, 1}, 0x30, " Bottom row" + std::string(69, ' '));
}

}  // namespace

int main(int argc, char** argv) {
  auto backend = tavo::platform::StartTerminal("ui_probe");
  if (!backend) return 1;
  Console console(std::move(backend));
  if (argc > 1 && std::strcmp(argv[1], "--font8x8") == 0) console.SetFont8x8(true);
  console.HiddenCursor();
  Draw(console);
  std::string codes;
  for (;;) {
    KeyWord key = 0;
    try {
      if (!console.TryReadKey(key)) {
        console.YieldTime();
        continue;
      }
    } catch (const tavo::platform::EndRequested&) {
      return 1;
    }
    const int code = tavo::platform::KeyCodeOf(key);
    codes += std::to_string(code) + " ";
    if (codes.size() > 76) codes.erase(0, codes.size() - 76);
    char last[80];
    std::snprintf(last, sizeof last, " Last: %3d  %04X ", code, key);
    console.PutText({11, 5}, 0x07, last);
    console.PutText({12, 1}, 0x07, std::string(80, ' '));
    console.PutText({12, 2}, 0x07, codes);
    if (key == 0x1071) break;                                       // q
    if (key == 0x0221) std::exit(1);                                // !
    if (key == 0x2E63) std::raise(SIGSEGV);                         // c
    if (key == 0x1474) throw std::runtime_error("probe gives up");  // t
  }
  return 0;
}
