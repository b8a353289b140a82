// tvo key FILE...: the key each file's text is stored under.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "platform/dos_file.h"

namespace tavo::app {

namespace {
using Mode = platform::DosFile::Mode;

}  // namespace

void RegisterKeyCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("key", "Print the key (CRC-32/JAMCRC, 8 hex digits) of each file");
  cmd->footer(kKeyHelp);
  auto files = std::make_shared<std::vector<std::string>>();
  cmd->add_option("FILE", *files, "files, host paths (- for standard input)")->required();
  cmd->callback([files, &exit_code] {
    exit_code = 0;
    for (const std::string& arg : *files) {
      std::string bytes;
      int rc = 0;
      if (arg == "-") {
        if (!platform::ReadStandardInput(bytes)) {
          Fail(arg, "cannot read standard input");
          exit_code = 1;
          continue;
        }
      } else if (const std::string path = OperandPath(arg); !ReadWhole(path, bytes, rc)) {
        Fail(arg, OperandErrorText(path, static_cast<std::uint16_t>(rc)));
        exit_code = 1;
        continue;
      }
      std::printf("%s  %s\n", KeyText(InstalledKey(std::move(bytes))).c_str(), arg.c_str());
    }
  });
}

}  // namespace tavo::app
