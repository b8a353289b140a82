// tvo browse [DIR]: the collection reader klipad, started from the packet tool.
// It runs under klipad's name, so that both keep the same settings file.
#include <memory>
#include <string>

#include "app/tvo_commands.h"
#include "platform/console.h"
#include "platform/terminal_session.h"
#include "reader/reader_program.h"

namespace tavo::app {

namespace {

int RunBrowse(const std::string& dir) {
  reader::ReaderFiles files;
  files.argv0 = "klipad";
  files.packet_dir = dir;
  return platform::RunOnTerminal("tvo", "tvo: browse",
                                 [&](platform::Console& console, std::string& last_words) {
                                   return reader::RunReader(console, files, &last_words);
                                 });
}

}  // namespace

void RegisterBrowseCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand(
      "browse", "Read the collection full-screen: packets, snippets, the viewer, find, extract");
  cmd->footer(
      "The reader klipad: the same screens, keys and settings file (see klipad(1)).\n"
      "The collection is DIR, else the directory TAVO names, else the settings' TAVODIR,\n"
      "else one found by a search.\n"
      "Exit status: 0 after Esc; 1 when there is nothing to show.");
  auto dir = std::make_shared<std::string>();
  cmd->add_option("DIR", *dir, "the directory of the packet files (a host path)");
  cmd->callback([dir, &exit_code] { exit_code = RunBrowse(*dir); });
}

}  // namespace tavo::app
