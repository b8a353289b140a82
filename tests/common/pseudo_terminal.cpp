/*
 * Opens a pseudo-terminal pair and collects on a thread what the program writes to the slave side.
 * ReadLoop appends under the mutex to `output_`, and Drain takes it out once the byte count stands
 * still.
 */
#include "common/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tavo::testing {

// Each early return leaves `slave_` negative, so Ok() is false and no thread was started.
PseudoTerminal::PseudoTerminal(int rows, int columns) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  const char* name = ::ptsname(master_);
  if (name == nullptr) return;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) return;
  Resize(rows, columns);
  reader_ = std::thread([this] { ReadLoop(); });
}

PseudoTerminal::~PseudoTerminal() {
  // The thread polls `master_`, so it has to be joined before the descriptors are closed.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::Type(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void PseudoTerminal::Resize(int rows, int columns) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PseudoTerminal::ReadLoop() {
  char buffer[4096];
  while (!stop_) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    // The 10 ms limit lets the loop see `stop_` even when nothing is written.
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      ::poll(nullptr, 0, 10);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(n));
    total_ += static_cast<std::size_t>(n);
  }
}

std::string PseudoTerminal::Drain(int quiet_ms) {
  // No real count equals this value, so at least one quiet period is waited out. `total_` is not
  // reset by a drain, only `output_` is.
  std::size_t seen = static_cast<std::size_t>(-1);
  for (;;) {
    std::size_t now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now = total_;
    }
    if (now == seen) break;
    seen = now;
    ::poll(nullptr, 0, quiet_ms);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace tavo::testing
