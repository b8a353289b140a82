#include "app/tvo_commands.h"

namespace tavo::app {
void AddViewCommand(CLI::App&, int&) {}
}  // namespace tavo::app
