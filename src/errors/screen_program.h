// The start-up and the ending the two full-screen programs (the installer and
// the reader) share.
//
// The units start in one fixed order; those that hold something link their
// exit procedure into the exit chain, which runs in reverse on every way out.
// A program starts them in four steps and puts its own units between them:
//
//   ScreenProgram program(console);   // the screen's exit (the terminal is given
//                                     // back last), delay calibration, printer
//                                     // output, windows and keys, the error reporter
//   program.StartSettings(...);       // the shared unit, the settings, the shared
//                                     // unit's exit
//   program.LoadSettings();           // the settings file, where the name allows it
//   program.FinishStart(tavo);        // TAVO, the start-up directory, TEXTEXT, the
//                                     // printer port, the colour set
//   program.Run(body);                // the body under the error reporter's trap
//   return program.End(last_words);   // the exit chain, then the last words
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "env/packet_dir.h"
#include "env/settings.h"
#include "env/startup.h"
#include "errors/error_reporter.h"
#include "platform/console.h"
#include "platform/printer.h"
#include "ui/ui.h"

namespace tavo::errors {

// What the last words say of an end from outside (a terminal too small for
// the screen, or a signal): "ended: " and why, nothing after a signal (the
// process then ends by it, and the shell says so).
std::string EndedWords(const platform::EndRequested& end);

class ScreenProgram {
 public:
  explicit ScreenProgram(platform::Console& console);
  ScreenProgram(const ScreenProgram&) = delete;
  ScreenProgram& operator=(const ScreenProgram&) = delete;

  // What a program gives the settings and the shared unit's exit; the
  // display facts, the windows, the text mode and the cursor are the same
  // for both.
  struct SettingsStart {
    // Argument 0 as the shared unit tests it (a name containing "KLIP" reads
    // and writes the settings file).
    std::string argv0;
    // The settings' hooks: the packet directory search and, when set, where
    // the file is (see env::SettingsHooks).
    std::function<void(std::string& dir)> locate_packet_dir;
    std::function<std::string()> resolve_path;
    // Writes the settings at exit; unset: Settings::SaveSettings.
    std::function<void()> save_settings;
    // Frees the shared item-list object at exit; unset: there is none.
    std::function<void()> dispose_list;
  };
  // The shared unit, the settings with their hooks, the shared unit's exit
  // linked into the chain.
  void StartSettings(SettingsStart start);
  // Reads the settings file when the program's name allows it; whether it did.
  bool LoadSettings();
  // The rest of the shared start-up: the directory TAVO names becomes the
  // packet directory, the current directory is remembered, TEXTEXT cleaned,
  // the printer port chosen and the colour set made current.
  void FinishStart(const env::TavoSetting& tavo);

  // Runs `body` under the error reporter's trap. Its result is the exit code
  // and what it leaves in `message` is said once the terminal is given back.
  // A ProgramExit ends it with its code and message, an end from outside
  // (EndRequested) with code 1 and EndedWords; a run-time error with the code
  // the trap gives.
  void Run(const std::function<int(std::string& message)>& body);
  // Ends without a body: `code`, and `message` for the last words.
  void Stop(int code, std::string message);
  // Whether the run was ended from outside: no key will answer a box.
  bool Ended() const { return ended_; }

  // Words said after the rest, on a line of their own (the exit chain may
  // add them).
  void AddLastWords(const std::string& words);

  // Runs the exit chain, then says the last words: into `last_words` when
  // given, else on stderr. Answers the exit code.
  int End(std::string* last_words);

  ui::Ui& ui() { return ui_; }
  ErrorReporter& reporter() { return reporter_; }
  platform::PrinterDevice& printer() { return printer_.device; }
  env::SharedUnit& shared() { return *shared_; }
  env::Settings& settings() { return *settings_; }

 private:
  // The first unit: the screen layer's exit procedure (the terminal is given
  // back last), then the delay calibration.
  struct ScreenStart {
    ScreenStart(platform::Console& console, env::ExitChain& chain);
  };
  // Printer output: the host's ports, the first one selected; pending print
  // jobs are handed over at exit.
  struct PrinterUnit {
    explicit PrinterUnit(env::ExitChain& chain);
    platform::HostPrinterService service;
    platform::PrinterDevice device{service};
  };

  platform::Console& console_;
  env::ExitChain chain_;
  ScreenStart screen_start_;
  PrinterUnit printer_;
  // Windows (the whole screen is window 0), the keyboard (nothing typed
  // before the start counts), the history pool.
  ui::Ui ui_;
  ErrorReporter reporter_;
  std::optional<env::SharedUnit> shared_;
  std::optional<env::Settings> settings_;

  int code_ = 0;
  std::string message_;
  std::string later_words_;
  TrapOutcome outcome_;
  bool ended_ = false;
};

}  // namespace tavo::errors
