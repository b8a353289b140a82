// klipad and `tvo browse` as one object tree: every unit started in its fixed
// order on the given console, the collection shown, and the exit chain run on
// every way out (which writes the settings back).
#pragma once

#include <string>

#include "platform/console.h"

namespace tavo::reader {

struct ReaderFiles {
  // The name the program runs under: it decides whether the settings file is
  // read and written (a name containing "KLIP" in any case). `tvo browse`
  // runs as "klipad", so that both keep the same settings.
  std::string argv0 = "klipad";
  // The packet directory from the command line (a host path); "" for none.
  std::string packet_dir;
};

struct ReaderOptions {
  // Where the settings file is kept when the current directory holds no
  // "KLIPAD.INI" (a host path); "" for DefaultSettingsFile().
  std::string settings_file;
};

// $XDG_CONFIG_HOME/tavo/KLIPAD.INI, else $HOME/.config/tavo/KLIPAD.INI; ""
// when neither variable is set.
std::string DefaultSettingsFile();

// Runs the reader on `console`; returns the exit code: 0 after Esc, 1 when
// there was nothing to show (no such directory, no packet in it), the error
// number of a run-time error that gets no box. What must outlive the screen is
// put in `last_words` for the caller to print once the terminal is given back;
// without it, it goes to stderr at once.
int RunReader(platform::Console& console, const ReaderFiles& files,
              std::string* last_words = nullptr, const ReaderOptions& options = {});

}  // namespace tavo::reader
