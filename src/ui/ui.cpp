/*
 * Starts the interface with an empty key buffer and keeps a key reader in place, the console's own
 * when a caller installs none.
 */
#include "ui/ui.h"

#include <utility>

namespace tavo::ui {

Ui::Ui(Console& console) : con(console), windows(console), default_mask(250, '#') {
  con.DiscardTypeAhead();
  read_key_ = ConsoleKeyReader();
}

ReadKeyFn Ui::SetReadKeyHook(ReadKeyFn hook) {
  ReadKeyFn previous = std::move(read_key_);
  read_key_ = hook ? std::move(hook) : ConsoleKeyReader();
  return previous;
}

ReadKeyFn Ui::ConsoleKeyReader() {
  // The hook holds this pointer, so the console must outlive it.
  Console* c = &con;
  return [c] { return ReadKeyCode(*c); };
}

}  // namespace tavo::ui
