// tvo: the packet tool with which a collection is kept and a release is built.
#include <cstdio>
#include <string>

#include "app/tvo_commands.h"
#include "platform/end_signals.h"

namespace {
constexpr const char* kMoreHelp =
    "Run 'tvo --help' or 'tvo COMMAND --help' for more information.\n";

// The command word of the command line: its first argument that is not an
// option; "" when there is none.
std::string CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') return arg;
  }
  return {};
}

bool IsCommand(CLI::App& app, const std::string& word) {
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->check_name(word)) return true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  // SIGHUP, SIGTERM and Ctrl-C remove the work files of a command before
  // they end it.
  tavo::platform::InstallEndSignals();
  CLI::App app{"tvo: list, test, extract, add and delete snippets in packet files (*.TVO)", "tvo"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tvo ") + TAVO_VERSION);
  // Usage errors read like every other error of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tvo: ") + e.what() + "\n" + kMoreHelp;
  });
  int exit_code = 0;  // set by the command that runs: 0 success, 1 failure
  const tavo::app::HostText host;
  tavo::app::RegisterListCommand(app, exit_code, host);
  tavo::app::RegisterTestCommand(app, exit_code, host);
  tavo::app::RegisterExtractCommand(app, exit_code, host);
  tavo::app::RegisterCatCommand(app, exit_code, host);
  tavo::app::RegisterAddCommand(app, exit_code, host);
  tavo::app::RegisterDeleteCommand(app, exit_code, host);
  tavo::app::RegisterKeyCommand(app, exit_code);
  tavo::app::RegisterViewCommand(app, exit_code);
  tavo::app::RegisterBundleCommand(app, exit_code);
  tavo::app::RegisterBrowseCommand(app, exit_code);
  // Set after the commands, which would otherwise inherit it.
  app.footer("See tvo(1) for every command, the keys of tvo view and the exit status.");
  if (const std::string word = CommandWord(argc, argv); !word.empty() && !IsCommand(app, word)) {
    std::fprintf(stderr, "tvo: unknown command '%s'\n%s", word.c_str(), kMoreHelp);
    return 1;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints --help to stdout with exit 0; usage errors go to stderr with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }
  return exit_code;
}
