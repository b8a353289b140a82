// The end of every failure path of the packet operations: a status code in
// words, and the one-line box that either ends the program (exit code 1) or
// waits for a key and lets it go on.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::ui {
class Ui;
}

namespace tavo::errors {

// The message CheckStatus shows for a non-zero status (read modulo 10000):
// "ERROR : out of memory" for 8, "ERROR : BAD TAVO file format" for 9964 and
// 9965, else "ERROR : TAVO file. " and the status text. "" for a zero status.
std::string CheckStatusMessage(std::uint16_t code);

class StatusChecker {
 public:
  // `archive_status` is the packet archive's status word, which a fatal box
  // that lets the program go on clears.
  StatusChecker(ui::Ui& ui, std::uint16_t& archive_status) : ui_(ui), status_(archive_status) {}

  // Sounds the error beep and shows `text` in the message box, centred on
  // the middle row in colour entry 8, until a key is pressed. With `stop`
  // the program then ends with exit code 1 (env::ProgramExit is thrown, so
  // the exit chain still runs); without it the status is cleared.
  void FatalBox(const std::string& text, bool stop);

  // Returns at once for a status that reads as 0; otherwise shows the fatal
  // box with CheckStatusMessage and ends the program.
  void CheckStatus(std::uint16_t code);

 private:
  ui::Ui& ui_;
  std::uint16_t& status_;
};

}  // namespace tavo::errors
