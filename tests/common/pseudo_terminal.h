// A pseudo-terminal for trying the terminal backend without a user: the
// program side (slave) is a real terminal, the other side (master) is read by
// a thread that keeps every byte written to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tavo::testing {

class PseudoTerminal {
 public:
  // Opens one of `rows` x `columns`; Ok() tells whether that worked.
  PseudoTerminal(int rows, int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ok() const { return slave_ >= 0; }
  // The terminal the program uses, for input and output.
  int SlaveFd() const { return slave_; }
  // Types `bytes` as if from the keyboard.
  void Type(std::string_view bytes);
  // Changes the size (the program learns of it by SIGWINCH).
  void Resize(int rows, int columns);
  // Waits until nothing more arrives for `quiet_ms`, then returns everything
  // written since the last call and forgets it.
  std::string Drain(int quiet_ms = 30);

 private:
  void ReadLoop();

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
  std::size_t total_ = 0;
};

}  // namespace tavo::testing
