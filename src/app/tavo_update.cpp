// tavo-update: the update installer, run with its release appended behind it.
// It takes no arguments; argument 0 only decides about the settings file.
#include <cstdio>
#include <string>

#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/terminal_session.h"

int main(int argc, char** argv) {
  std::string last_words;
  int code = 0;
  {
    auto backend = tavo::platform::StartTerminal("tavo-update");
    if (!backend) return 1;
    tavo::platform::Console console(std::move(backend));
    code = tavo::installer::RunInstaller(console, {argc > 0 ? argv[0] : "", "/proc/self/exe"}, &last_words);
  }
  // The terminal is back: what the screen said last stays where the user sees it.
  if (!last_words.empty()) std::fprintf(stderr, "tavo-update: %s\n", last_words.c_str());
  return code;
}
