// The user interface's state, wired once by the program and passed to every
// box, prompt and list: the console, the current colour set, the window
// stack, the key-reading hook, the input history and the pick list's result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "env/color_set.h"
#include "platform/console.h"
#include "ui/history.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace tavo::ui {

// A replaceable key reader: returns one KeyCode.
using ReadKeyFn = std::function<std::uint8_t()>;

class Ui {
 public:
  // Keyboard start-up: the key buffer is emptied, keys typed before the
  // program started are thrown away, and the hook reads keys from the
  // console (ReadKeyCode).
  explicit Ui(Console& console);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  Console& con;
  env::CurrentColors colors;
  WindowStack windows;
  HistoryPool history;
  // 250 "#": the mask input fields are cut from.
  std::string default_mask;
  // The command that ended the last pick list (8 Esc, 9 Enter, ...).
  std::uint8_t pick_exit_command = 0;
  // The key of the caller's own that left the last pick list (kPickKey).
  KeyWord pick_exit_key = 0;
  // In the last edit a character was typed into a full field and refused:
  // the text is cut short of what was typed.
  bool edit_overflow = false;
  // Called by PromptLine with the key that ended the edit and the text, just
  // before its window closes (with its animation): a caller may start the
  // work the answer allows.
  std::function<void(std::uint8_t key, const std::string& text)> before_prompt_closes;

  // Every box, prompt and the error box read keys only through this hook.
  std::uint8_t ReadKeyHook() { return read_key_(); }
  // Installs `hook` (none: the console's own key reader) and returns the one
  // it replaces.
  ReadKeyFn SetReadKeyHook(ReadKeyFn hook);

 private:
  // The console's own key reader, as a hook.
  ReadKeyFn ConsoleKeyReader();

  ReadKeyFn read_key_;
};

}  // namespace tavo::ui
