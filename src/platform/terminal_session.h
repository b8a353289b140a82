// The life of the terminal around a full-screen program: taking it over,
// and giving it back on every way out.
//
//   return tavo::platform::RunOnTerminal("tavo-update", "tavo-update",
//       [&](tavo::platform::Console& console, std::string& last_words) {
//         ... run, leaving in last_words what the user should read ...
//       });
//
// Once started, the terminal is also given back when the program ends
// through exit(), an uncaught exception, or a signal: SIGQUIT and the crash
// signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT; the signal's own action
// follows (the process ends by that signal). SIGINT, SIGTERM and SIGHUP end
// the run through its own ways out (end_signals.h), and the process then ends
// by that signal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal_backend.h"

namespace tavo::platform {

struct TerminalOptions {
  int escape_delay_ms = 25;
};

// Takes over the user's terminal (standard input and output). When they are
// not a terminal, or the terminal cannot be used, writes "PROGRAM: reason" to
// stderr and returns nullptr; the program then ends with exit code 1.
std::unique_ptr<TerminalBackend> StartTerminal(std::string_view program,
                                               const TerminalOptions& options = {});

// Runs a full-screen program: takes over the terminal (as StartTerminal,
// under `program`'s name), runs `run` on a console over it and gives the
// terminal back. Then the words `run` left, if any, go to stderr as
// "PREFIX: words", where they stay on the terminal. The result is `run`'s,
// or 1 when the terminal could not be taken.
int RunOnTerminal(std::string_view program, std::string_view prefix,
                  const std::function<int(Console& console, std::string& last_words)>& run);

// Installs the handlers that give the terminal back on exit(), std::terminate
// and the signals above (done by StartTerminal; once per process).
void InstallTerminalGuards();

}  // namespace tavo::platform
