// tavo-update: the update installer, run with its release appended behind it.
// It installs when started without arguments; --help and --version answer on
// standard output without a terminal. Argument 0 only decides about the
// settings file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "installer/installer_program.h"
#include "installer/payload.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "platform/terminal_session.h"
#include "viewer/text_viewer.h"

namespace {

const std::string kAbout =
    std::string("Run in the folder that holds the release notes ") +
    tavo::viewer::kReleaseNotesFile + ", tavo-update copies the release it\ncarries to " +
    tavo::installer::kPayloadArchiveName +
    ", asks for the folder of the packet files (*.TVO), adds every new\n"
    "snippet, removes the obsolete ones and shows the release notes full-screen (Esc or q "
    "leaves).\n"
    "The environment variable TAVO names the folder of the packet files in advance. Once the\n"
    "terminal is back, standard output says what the install did.\n\n"
    "Exit status: 0 after a normal end, a cancelled prompt or Esc; 1 after a fatal error or a\n"
    "path that names no folder, whose text is repeated on standard error.\n\n"
    "See tavo-update(1) for the keys, the settings and the files.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tavo-update: installs a release of new snippets into a collection of packet files",
               "tavo-update"};
  app.set_version_flag("--version", std::string("tavo-update ") + TAVO_VERSION);
  app.footer(kAbout);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tavo-update: ") + e.what() +
           "\nRun 'tavo-update --help' for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

  std::string summary;
  const int code = tavo::platform::RunOnTerminal(
      "tavo-update", "tavo-update", [&](tavo::platform::Console& console, std::string& last_words) {
        return tavo::installer::RunInstaller(
            console, {argc > 0 ? argv[0] : "", tavo::platform::OwnProgramFile()}, &last_words, {},
            &summary);
      });
  // The terminal is back: what the install did stays on it.
  if (!summary.empty()) std::printf("tavo-update: %s\n", summary.c_str());
  return code;
}
