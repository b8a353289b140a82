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

// The operands and options of tvo key, as CLI11 fills them.
struct KeyOptions {
  std::vector<std::string> files;
};

// Works through the operands in order: InstalledKey turns each text into its key and KeyText into
// the printed form. A file that can't be read is reported and skipped, so the later ones still get
// their line, and one failure keeps the result at 1.
int RunKey(const KeyOptions& options) {
  int result = 0;
  for (const std::string& arg : options.files) {
    std::string bytes;
    int rc = 0;
    // Tested before OperandPath sees the operand, so a lone dash is never looked up as a file
    // name.
    if (arg == "-") {
      if (!platform::ReadStandardInput(bytes)) {
        Fail(arg, "cannot read standard input");
        result = 1;
        continue;
      }
    } else if (const std::string path = OperandPath(arg); !ReadWhole(path, bytes, rc)) {
      Fail(arg, OperandErrorText(path, static_cast<std::uint16_t>(rc)));
      result = 1;
      continue;
    }
    std::printf("%s  %s\n", KeyText(InstalledKey(bytes)).c_str(), arg.c_str());
  }
  return result;
}

}  // namespace

void RegisterKeyCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("key", "Print the key (CRC-32/JAMCRC, 8 hex digits) of each file");
  cmd->footer(kKeyHelp);
  // The callback's copy of this pointer keeps the options alive after this function returns.
  auto options = std::make_shared<KeyOptions>();
  cmd->add_option("FILE", options->files, "files, host paths (- for standard input)")->required();
  cmd->callback([options, &exit_code] { exit_code = RunKey(*options); });
}

}  // namespace tavo::app
