// tvo view FILE: the installer's text viewer on any file, full screen.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "app/tvo_commands.h"
#include "env/startup.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/printer.h"
#include "platform/private_dir.h"
#include "platform/terminal_session.h"
#include "support/strings.h"
#include "ui/ui.h"
#include "viewer/text_viewer.h"

namespace tavo::app {

namespace {

// The DOS path under which the viewer, which upper-cases the name it is
// given, finds `host` again; "" when there is none: the file lies outside
// drive C:, its path is longer than a DOS path can be, or another entry whose
// name differs only in case would be taken in its place.
std::string ReachableDosPath(const std::string& host) {
  const std::string dos = platform::DosPath(host);
  if (dos.empty() || dos.size() > platform::kMaxDosPath) return {};
  if (!platform::SameFile(platform::HostPath(support::ToUpperText(dos)), host)) return {};
  return dos;
}

// A private directory made drive C: for the run, holding one link to the
// file, for a file the viewer cannot reach by its own path. Removed again
// when the run ends.
class LinkDrive {
 public:
  static constexpr const char* kLinkName = "VIEW.TXT";

  // False (the host's reason in platform::LastHostError) when the directory
  // or the link cannot be made.
  bool Make(const std::string& target) {
    dir_ = platform::MakePrivateDir(platform::SystemTempDir(), "tvo-view-");
    if (dir_.empty()) return false;
    if (platform::SymlinkFile(target, platform::LiteralPath(dir_ + "/" + kLinkName)) != 0)
      return false;
    if (!platform::SetEnv(platform::kDriveCSetting, dir_)) {
      platform::NoteHostError(errno);
      return false;
    }
    return true;
  }
  ~LinkDrive() {
    if (!dir_.empty()) platform::RemoveTree(dir_);
  }
  std::string DosName() const { return std::string("C:\\") + kLinkName; }

 private:
  std::string dir_;
};

// Why the last file service failed, as the host says it.
std::string HostReason() { return platform::HostErrorText(platform::LastHostError()); }

int RunView(const std::string& file) {
  const std::string operand = platform::LiteralPath(file);
  std::uint8_t attributes = 0;
  const bool exists = platform::GetAttributes(operand, attributes);
  if (!exists || (attributes & (platform::kAttrDirectory | platform::kAttrSystem)) != 0) {
    std::fprintf(stderr, "tvo: view: %s: %s\n", file.c_str(),
                 exists ? "not a regular file" : "no such file");
    return 1;
  }
  if (platform::DosFile readable; readable.Open(operand, platform::DosFile::Mode::kRead) != 0) {
    std::fprintf(stderr, "tvo: view: %s: %s\n", file.c_str(), HostReason().c_str());
    return 1;
  }
  // The viewer opens files by their DOS path on drive C:.
  const std::string host =
      platform::RealHostPath(file);  // the file itself, whatever links lead to it
  std::string dos_path = ReachableDosPath(host);
  LinkDrive link;
  if (dos_path.empty()) {
    if (!link.Make(host)) {
      std::fprintf(stderr, "tvo: view: %s: %s\n", file.c_str(), HostReason().c_str());
      return 1;
    }
    dos_path = link.DosName();
  }
  const std::string title =
      support::ToUpperText(platform::HostNameInCp437(file.substr(file.rfind('/') + 1)));

  const int code = platform::RunOnTerminal(
      "tvo", "tvo: view", [&](platform::Console& console, std::string& message) {
        ui::Ui ui(console);
        platform::HostPrinterService ports;
        platform::PrinterDevice printer(ports);
        viewer::ViewerContext ctx(ui, &printer);
        int result = 0;
        try {
          const std::string error =
              viewer::ViewFile(ctx, dos_path, title, viewer::ViewerColors{}, true);
          if (!error.empty()) {
            result = 1;
            message = file + ": " + error;
          }
        } catch (const env::ProgramExit& e) {
          result = e.code;
          message = e.message;
        } catch (const platform::EndRequested& end) {
          result = 1;
          message = "ended: " + end.reason;
        }
        // A way out that succeeded leaves nothing to say.
        if (result == 0) message.clear();
        return result;
      });
  return code == 0 ? 0 : 1;
}

}  // namespace

void RegisterViewCommand(CLI::App& app, int& exit_code) {
  auto* cmd =
      app.add_subcommand("view",
                         "Show a text file full-screen in the viewer the installer ends with "
                         "(Esc or q leaves, F1 lists the keys)");
  cmd->footer(
      "Keys: PgDn, PgUp, Home, End and the arrows move; F finds text, C finds it with case, N "
      "finds the next;\n"
      "H shows hex, S strips control characters, P prints (TAVO_LPT1), A scrolls by itself, T "
      "plays ANSI;\n"
      "F1 lists the keys. Esc or q leaves.\n"
      "Exit status: 0 after Esc or q, 1 when the file cannot be shown or read.");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "the file to show")->required();
  cmd->callback([file, &exit_code] { exit_code = RunView(*file); });
}

}  // namespace tavo::app
