// The life of the terminal around a full-screen program: taking it over,
// and giving it back on every way out.
//
//   auto backend = tavo::platform::StartTerminal("tavo-update");
//   if (!backend) return 1;  // the reason is on stderr already
//   tavo::platform::Console console(std::move(backend));
//   ... run ...
//   // the console's end gives the terminal back
//
// Once started, the terminal is also given back when the program ends
// through exit(), an uncaught exception, or a signal: SIGINT, SIGTERM and
// SIGHUP, and the crash signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
// The signal's own action follows (the process ends by that signal).
#pragma once

#include <memory>
#include <string_view>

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

// Installs the handlers that give the terminal back on exit(), std::terminate
// and the signals above (done by StartTerminal; once per process).
void InstallTerminalGuards();

}  // namespace tavo::platform
