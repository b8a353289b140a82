#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace tavo::platform {

namespace {

constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kPrinted = kPrinterNotBusy | kPrinterSelected;  // 90h
constexpr std::uint8_t kFailed = kPrinterIoError;                      // 08h: not selected
// A job grows no larger than this before it is handed over on its own.
constexpr std::size_t kMaxJobBytes = 4 * 1024 * 1024;
// How long a destination may take to accept text (to be opened, to take a
// write, for the spooler to take a job) before it counts as not selected.
constexpr std::chrono::milliseconds kPrinterWait{2000};
// Between two tries to open a destination that is not ready (a FIFO with no
// reader yet).
constexpr std::chrono::milliseconds kRetryStep{50};

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// While it lives, a reader that goes away makes a write fail (EPIPE) instead
// of ending this program with SIGPIPE.
class NoSigPipe {
 public:
  NoSigPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old_);
  }
  ~NoSigPipe() { ::sigaction(SIGPIPE, &old_, nullptr); }
  NoSigPipe(const NoSigPipe&) = delete;
  NoSigPipe& operator=(const NoSigPipe&) = delete;

 private:
  struct sigaction old_ {};
};

enum class Written { kAll, kTimedOut, kFailed };

// Writes all of `data` to a non-blocking descriptor, waiting for it to take
// more until `deadline`.
Written WriteUntil(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  NoSigPipe guard;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Written::kFailed;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, MsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0))
      return Written::kFailed;
    if (ready == 0) return Written::kTimedOut;
  }
  return Written::kAll;
}

// Opens a file or device destination for appending without ever blocking in
// the call; a FIFO that has no reader yet is tried again until `deadline`.
// -1 when it cannot be opened by then.
int OpenUntil(const std::string& path, Clock::time_point deadline) {
  for (;;) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENXIO && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (Clock::now() + kRetryStep > deadline) return -1;
    std::this_thread::sleep_for(kRetryStep);
  }
}

// Waits for the child until `deadline`; a child still running then is
// killed. True when it ended by itself with exit code 0.
bool WaitForChild(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Runs the spooler with the job on its standard input; its own output goes
// nowhere so that it never draws over the screen. No shell is involved: the
// queue name is one argument. A spooler that has not taken the job and ended
// within the printer's wait is stopped, and the job counts as not printed.
bool SubmitJob(const std::string& queue, const std::string& job) {
  const Clock::time_point deadline = Clock::now() + kPrinterWait;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"lpr"};
  if (!queue.empty()) {
    args.push_back("-P");
    args.push_back(queue);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "lpr", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    return false;
  }
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  const bool written = WriteUntil(pipe_fds[1], job.data(), job.size(), deadline) == Written::kAll;
  ::close(pipe_fds[1]);
  const bool ended = WaitForChild(pid, deadline);
  return written && ended;
}

bool IsBlankJob(const std::string& job) {
  for (const char c : job) {
    if (c != '\r' && c != '\n' && c != ' ' && c != static_cast<char>(kFormFeed)) return false;
  }
  return true;
}

}  // namespace

std::string PrinterSetting(int port) { return "TAVO_LPT" + std::to_string(port + 1); }

class HostPrinterService::Destination {
 public:
  explicit Destination(int port) {
    const char* value = std::getenv(PrinterSetting(port).c_str());
    const std::string setting = value != nullptr ? value : "";
    if (setting.empty() || setting == "lpr") {
      spooler_ = true;
    } else if (setting.rfind("lpr:", 0) == 0) {
      spooler_ = true;
      queue_ = setting.substr(4);
    } else {
      path_ = setting;
    }
  }
  ~Destination() { Release(); }

  std::uint8_t Print(std::uint8_t ch) {
    if (spooler_) {
      job_.push_back(static_cast<char>(ch));
      if (ch == kFormFeed || job_.size() >= kMaxJobBytes) return HandOver() ? kPrinted : kFailed;
      return kPrinted;
    }
    // After a destination let the wait run out, later characters do not wait
    // again until one goes through: the viewer stays quick to answer keys.
    const Clock::time_point deadline = offline_ ? Clock::now() : Clock::now() + kPrinterWait;
    if (fd_ < 0) fd_ = OpenUntil(path_, deadline);
    if (fd_ < 0) {
      offline_ = true;
      return kFailed;
    }
    const char c = static_cast<char>(ch);
    const Written result = WriteUntil(fd_, &c, 1, deadline);
    if (result ==
        Written::kFailed) {  // the reader went away, the device failed: open it anew next time
      ::close(fd_);
      fd_ = -1;
    }
    offline_ = result != Written::kAll;
    return offline_ ? kFailed : kPrinted;
  }

  void Release() {
    if (spooler_ && !IsBlankJob(job_)) HandOver();
    job_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool HandOver() {
    std::string job;
    job.swap(job_);
    return SubmitJob(queue_, job);
  }

  bool spooler_ = false;
  std::string queue_;
  std::string path_;
  int fd_ = -1;
  bool offline_ = false;
  std::string job_;
};

HostPrinterService::HostPrinterService() = default;
HostPrinterService::~HostPrinterService() { Release(); }

std::uint8_t HostPrinterService::PrintChar(int port, std::uint8_t ch) {
  if (port < 0 || port > 2) return kFailed;
  auto& dest = ports_[static_cast<std::size_t>(port)];
  if (!dest) dest = std::make_unique<Destination>(port);
  return dest->Print(ch);
}

void HostPrinterService::Release() {
  for (auto& dest : ports_) {
    if (dest) dest->Release();
  }
}

// --- PrinterDevice ---

void PrinterDevice::SelectPrinter(std::uint8_t n) {
  port_ = (n >= 1 && n <= 3) ? n - 1 : 0;
  name_ = "LPT" + std::to_string(port_ + 1);
  buffer_.clear();
}

int PrinterDevice::Send() {
  std::size_t sent = 0;
  int result = 0;
  for (; sent < buffer_.size(); ++sent) {
    const std::uint8_t status =
        service_->PrintChar(port_, static_cast<std::uint8_t>(buffer_[sent]));
    if ((status & kPrinterSelected) == 0) {
      result = status;
      break;
    }
  }
  buffer_.erase(0, sent);
  return result;
}

int PrinterDevice::Write(std::string_view text) {
  for (const char c : text) {
    if (buffer_.size() >= kBufferSize) {
      const int rc = Send();
      if (rc != 0) return rc;
    }
    buffer_.push_back(c);
  }
  return Send();
}

int PrinterDevice::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

}  // namespace tavo::platform
