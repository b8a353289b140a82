// Start-up and the exit chain.
//
// Every unit of the program starts once, in one fixed order, before the update
// driver takes its first step. A unit that holds something (the screen, the
// printer, the history pool, the SnippetBuffer) links an exit procedure into
// the ExitChain; on every way out of the program -- the normal end, a fatal
// box, the error reporter, a run-time error that ends the program itself --
// the chain runs in reverse order of installation, each procedure exactly once.
//
// The ways out that must unwind the stack throw ProgramExit; the program's
// main catches it, runs the chain and ends with its code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::env {

// Thrown to end the program: by the fatal box (code 1), the error reporter
// (code 0) and the run-time errors left to the platform (their number).
struct ProgramExit {
  explicit ProgramExit(int exit_code = 0, std::string last_message = {})
      : code(exit_code), message(std::move(last_message)) {}
  int code;
  // What the screen said last, for the user once the terminal is given back.
  std::string message;
};

// The exit slot. Install links a procedure in front of the ones installed
// before; Run takes them out one by one, the last installed first, and calls
// each once. A procedure that throws does not stop the rest of the chain.
// Procedures installed while the chain runs are run too, before the rest.
class ExitChain {
 public:
  using Procedure = std::function<void()>;

  void Install(Procedure procedure);
  // Runs every procedure left in the chain; a second call finds it empty.
  void Run();
  bool Empty() const { return procedures_.empty(); }
  std::size_t Size() const { return procedures_.size(); }

 private:
  std::vector<Procedure> procedures_;
};

// The size rule of the SnippetBuffer: 64000 bytes while more than twice that
// is free in the largest block, else what is free less the 64000 bytes left
// for everything else; never below 1 byte (the buffer grows with the item it
// receives, so a small start only costs a reallocation).
inline constexpr std::int64_t kSnippetBufferSize = 64000;
std::size_t SnippetBufferSizeFor(std::int64_t largest_free_block);

// The printer the shared unit chooses at start-up from the PRINTER setting:
// "LPT" and a digit 1 to 3 names a port, taken when the machine has more than
// one port and at least that many; in every other case port 1. `setting`
// becomes "LPT" and the number.
int ChoosePrinterPort(std::string& setting, int port_count);

// TEXTEXT without its "." and "*" characters ("*.TXT" gives "TXT").
std::string CleanTextExtension(const std::string& text_ext);

// The state the shared unit keeps from start-up to its exit: the directory and
// the screen mode found at start-up, and the SnippetBuffer. The parts that
// belong to other units (closing windows, settings, the item-list object) are
// given to it as procedures by the program that wires the units together.
class SharedUnit {
 public:
  struct Hooks {
    std::function<void()> close_windows;  // closes every open window, restoring the screen
    std::function<void()> save_settings;  // run only when the program's name holds "KLIP"
    std::function<void()> dispose_list;   // frees the shared item-list object
    std::function<void()> restore_mode;   // switches back to the start-up text mode
    std::function<void()> normal_cursor;  // the normal cursor
  };

  // own_path: argument 0 of the command line; it decides about the settings.
  explicit SharedUnit(std::string own_path) : own_path_(std::move(own_path)) {}

  // Whether the settings file is read and written: argument 0 contains
  // "KLIP" (exact, case-sensitive).
  bool UsesSettingsFile() const;
  const std::string& OwnPath() const { return own_path_; }

  // Remembers the current directory (restored at exit).
  void RememberStartDirectory();

  // Allocates the SnippetBuffer by the size rule.
  void AllocateSnippetBuffer(std::int64_t largest_free_block);
  std::vector<std::uint8_t>& SnippetBuffer() { return snippet_buffer_; }
  bool SnippetBufferAllocated() const { return snippet_buffer_allocated_; }

  // Links Exit into the chain (the first step of the shared unit's start-up).
  void InstallExit(ExitChain& chain, Hooks hooks);

  // The exit procedure: closes the windows, writes the settings where they
  // apply, frees the item-list object and the SnippetBuffer, restores the
  // text mode and the cursor, and goes back to the start-up directory. Each
  // step ignores what it undoes failing.
  void Exit();

 private:
  std::string own_path_;
  std::string start_dir_;
  std::vector<std::uint8_t> snippet_buffer_;
  bool snippet_buffer_allocated_ = false;
  Hooks hooks_;
};

}  // namespace tavo::env
