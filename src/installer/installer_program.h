// tavo-update as one object tree: every unit started in its fixed order on
// the given console, the update driver run, and the exit chain run on every
// way out (the normal end, a fatal box, the error reporter's box, a run-time
// error that ends the program itself).
#pragma once

#include <string>

#include "archive/packet_archive.h"
#include "platform/console.h"

namespace tavo::installer {

struct ProgramFiles {
  // Argument 0 of the command line: it decides whether the settings file is
  // read and written (a name containing "KLIP").
  std::string argv0;
  // The host path of the program file that carries the release
  // ("/proc/self/exe" for the running program).
  std::string program_file;
};

// How the installer writes the packets (see DriverContext).
struct InstallerOptions {
  bool item_by_item = false;
  std::size_t batch_bytes = archive::kDefaultBatchBytes;
};

// Runs the installer on `console`; returns the exit code (0 after a normal
// end, 1 after a fatal box, the error number of a run-time error that gets no
// box). Messages that must outlive the screen (the fatal box's text, a plain
// run-time error message) are put in `last_words` for the caller to print once
// the terminal is given back; without it they go to stderr at once. What an
// install did (Summary of the driver) is put in `summary`, for standard
// output; without it, it goes to stdout at once.
int RunInstaller(platform::Console& console, const ProgramFiles& files,
                 std::string* last_words = nullptr, const InstallerOptions& options = {},
                 std::string* summary = nullptr);

}  // namespace tavo::installer
