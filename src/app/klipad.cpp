// klipad: the reader of a snippet collection, full-screen. The packet
// directory may be given as its one argument; --help and --version answer on
// standard output without a terminal.
#include <CLI/CLI.hpp>
#include <string>

#include "platform/console.h"
#include "platform/terminal_session.h"
#include "reader/reader_program.h"

namespace {

// Parses the command line with CLI11 and then runs the reader inside a terminal session, whose
// return value is the exit status. Parsing comes first, so help, version and usage errors are
// answered before a session starts.
constexpr const char* kAbout =
    "Shows the packets (*.TVO) of a collection, the snippets of a packet and a snippet in the\n"
    "viewer; finds a text in the subjects, authors and keywords (F) or in the snippet texts too\n"
    "(T); extracts a snippet (X) as its number with the TEXTEXT extension.\n"
    "The collection is DIR, else the directory TAVO names, else the settings' TAVODIR, else one\n"
    "found by a search. The settings are KLIPAD.INI in the current directory, else\n"
    "$XDG_CONFIG_HOME/tavo/KLIPAD.INI (~/.config/tavo/KLIPAD.INI); written back at exit.\n\n"
    "Exit status: 0 after Esc; 1 when there is nothing to show (no such directory, no packet).\n\n"
    "See klipad(1) for the keys, the settings and the files.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"klipad: reads a collection of snippets in packet files", "klipad"};
  app.set_version_flag("--version", std::string("klipad ") + TAVO_VERSION);
  app.footer(kAbout);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("klipad: ") + e.what() + "\nRun 'klipad --help' for more information.\n";
  });
  tavo::reader::ReaderFiles files;
  // argc can be 0, and argv[0] is then no usable string.
  files.argv0 = argc > 0 ? argv[0] : "klipad";
  // CLI11 writes the operand straight into files during the parse; without DIR, packet_dir keeps
  // its initial value.
  app.add_option("DIR", files.packet_dir, "the directory of the packet files (a host path)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with code 0; its other codes differ by error
    // kind and are reduced to 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  return tavo::platform::RunOnTerminal(
      "klipad", "klipad", [&](tavo::platform::Console& console, std::string& last_words) {
        return tavo::reader::RunReader(console, files, &last_words);
      });
}
