// tvo: the packet tool with which a collection is kept and a release is built.
#include <string>

#include "app/tvo_commands.h"

int main(int argc, char** argv) {
  CLI::App app{"tvo: list, test, extract, add and delete snippets in packet files (*.TVO)", "tvo"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tvo ") + TAVO_VERSION);
  app.footer("See tvo(1) for every command, the keys of tvo view and the exit status.");
  // Usage errors read like every other error of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tvo: ") + e.what() + "\nRun 'tvo --help' or 'tvo COMMAND --help' for more information.\n";
  });
  int exit_code = 0;  // set by the command that runs: 0 success, 1 failure
  tavo::app::AddArchiveCommands(app, exit_code);
  tavo::app::AddViewCommand(app, exit_code);
  tavo::app::AddBundleCommand(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints --help to stdout with exit 0; usage errors go to stderr with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }
  return exit_code;
}
