// tavo-update: the update installer, run with its release appended behind it.
// It takes no arguments; argument 0 only decides about the settings file.
#include "installer/installer_program.h"
#include "platform/console.h"
#include "platform/terminal_session.h"

int main(int argc, char** argv) {
  auto backend = tavo::platform::StartTerminal("tavo-update");
  if (!backend) return 1;
  tavo::platform::Console console(std::move(backend));
  return tavo::installer::RunInstaller(console, {argc > 0 ? argv[0] : "", "/proc/self/exe"});
}
