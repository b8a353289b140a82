#include "app/tvo_commands.h"

namespace tavo::app {
void AddArchiveCommands(CLI::App&, int&) {}
}  // namespace tavo::app
