#include "app/tvo_commands.h"

namespace tavo::app {
void AddBundleCommand(CLI::App&, int&) {}
}  // namespace tavo::app
