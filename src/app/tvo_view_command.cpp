// tvo view FILE: the installer's text viewer on any file, full screen.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/tvo_commands.h"
#include "env/startup.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "platform/printer.h"
#include "platform/terminal_session.h"
#include "support/strings.h"
#include "ui/ui.h"
#include "viewer/text_viewer.h"

namespace tavo::app {

namespace {

int RunView(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    std::fprintf(stderr, "tvo: view: %s: %s\n", file.c_str(),
                 fs::exists(file, ec) ? "not a regular file" : "no such file");
    return 1;
  }
  if (!std::ifstream(file, std::ios::binary)) {
    std::fprintf(stderr, "tvo: view: %s: %s\n", file.c_str(), std::strerror(errno));
    return 1;
  }
  // The viewer opens files by their DOS path on drive C:.
  const std::string dos_path = platform::DosPath(fs::absolute(file, ec).lexically_normal().string());
  if (dos_path.empty()) {
    std::fprintf(stderr, "tvo: view: %s: not on drive C: (%s)\n", file.c_str(), platform::DriveRoot().c_str());
    return 1;
  }
  const std::string title = support::ToUpperText(fs::path(file).filename().string());

  int code = 0;
  {
    auto backend = platform::StartTerminal("tvo");
    if (!backend) return 1;
    platform::Console console(std::move(backend));
    ui::Ui ui(console);
    platform::HostPrinterService ports;
    platform::PrinterDevice printer(ports);
    viewer::ViewerContext ctx(ui, &printer);
    try {
      viewer::ViewFile(ctx, dos_path, title, viewer::ViewerColors{15, 7, 14, 14, 15}, true);
    } catch (const env::ProgramExit& e) {
      code = e.code;
    }
  }
  // The terminal is back: what the screen said last goes where it stays.
  if (code != 0) std::fprintf(stderr, "tvo: view: Not enough memory.\n");
  return code == 0 ? 0 : 1;
}

}  // namespace

void AddViewCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("view", "Show a text file full-screen in the viewer the installer ends with "
                                         "(Esc leaves, F1 lists the keys)");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "the file to show")->required();
  cmd->callback([file, &exit_code] { exit_code = RunView(*file); });
}

}  // namespace tavo::app
