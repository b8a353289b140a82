// The commands of tvo, each registered on the one CLI11 application by the file
// that implements it. A command's callback sets exit_code: 0 on success, 1 on
// failure, with its errors on stderr as "tvo: NAME: text".
#pragma once

#include <CLI/CLI.hpp>

#include "app/tvo_host.h"

namespace tavo::app {

// list, test, extract, cat, add, delete, key
void RegisterArchiveCommands(CLI::App& app, int& exit_code, const HostText& host);
// view
void RegisterViewCommand(CLI::App& app, int& exit_code);
// bundle
void RegisterBundleCommand(CLI::App& app, int& exit_code);
// browse
void RegisterBrowseCommand(CLI::App& app, int& exit_code);

}  // namespace tavo::app
