#include "platform/terminal_session.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "platform/end_signals.h"

namespace tavo::platform {
namespace {

// SIGINT, SIGTERM and SIGHUP are ways out of their own (end_signals.h).
constexpr int kEndSignals[] = {SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::terminate_handler g_previous_terminate = nullptr;

void OnSignal(int sig) {
  EmergencyRestoreTerminal();
  // The handler was reset to the default action on entry: the signal, raised
  // again, ends the process as it would have without us (after this handler
  // returns, since it is blocked meanwhile).
  ::raise(sig);
}

void OnExit() { EmergencyRestoreTerminal(); }

[[noreturn]] void OnTerminate() {
  // The message about the exception must land on the normal screen.
  EmergencyRestoreTerminal();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void Install(int sig) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  struct sigaction old {};
  ::sigaction(sig, nullptr, &old);
  // A signal the program was started to ignore stays ignored.
  if (old.sa_handler == SIG_IGN) return;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Before the terminal library starts, so that it leaves these signals to us.
  InstallEndSignals();
  for (int sig : kEndSignals) Install(sig);
  for (int sig : kCrashSignals) Install(sig);
  std::atexit(OnExit);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

std::unique_ptr<TerminalBackend> StartTerminal(std::string_view program,
                                               const TerminalOptions& options) {
  InstallTerminalGuards();
  TerminalBackend::Setup setup;
  setup.escape_delay_ms = options.escape_delay_ms;
  std::string error;
  auto backend = TerminalBackend::Open(setup, error);
  if (!backend) {
    std::cerr << program << ": " << error << "\n";
    return nullptr;
  }
  return backend;
}

int RunOnTerminal(std::string_view program, std::string_view prefix,
                  const std::function<int(Console& console, std::string& last_words)>& run) {
  std::string last_words;
  int code = 0;
  {
    // A signal that ends the program is noted and ends the run through its
    // ways out; the process then ends by it, once the terminal is back.
    DeferEndSignals defer;
    auto backend = StartTerminal(program);
    if (!backend) return 1;
    Console console(std::move(backend));
    code = run(console, last_words);
  }
  if (const int sig = PendingEndSignal()) EndBySignal(sig);
  // The terminal is back: what the screen said last stays where the user sees it.
  if (!last_words.empty()) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(prefix.size()), prefix.data(),
                 last_words.c_str());
  }
  return code;
}

}  // namespace tavo::platform
