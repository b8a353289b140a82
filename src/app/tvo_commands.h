// The commands of tvo, each registered on the one CLI11 application by the file
// that implements it. CLI11 fills the command's operands and options (a
// struct of them, XOptions, where there are several); its callback hands them
// to the function that runs it (RunX) and sets exit_code from its answer: 0 on
// success, 1 on failure, with its errors on stderr as "tvo: NAME: text".
#pragma once

#include <CLI/CLI.hpp>

#include "app/tvo_host.h"

namespace tavo::app {

// The commands on packets and files, each in tvo_NAME_command.cpp. Each but
// key also answers to the short name archivers have taught their users (l, t,
// x, p, a, d).
void RegisterListCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterTestCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterExtractCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterCatCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterAddCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterDeleteCommand(CLI::App& app, int& exit_code, const HostText& host);
void RegisterKeyCommand(CLI::App& app, int& exit_code);
// view
void RegisterViewCommand(CLI::App& app, int& exit_code);
// bundle
void RegisterBundleCommand(CLI::App& app, int& exit_code);
// browse
void RegisterBrowseCommand(CLI::App& app, int& exit_code);

}  // namespace tavo::app
