#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace tavo::platform {

namespace {

constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kPrinted = kPrinterNotBusy | kPrinterSelected;  // 90h
constexpr std::uint8_t kFailed = kPrinterIoError;                      // 08h: not selected
// A job grows no larger than this before it is handed over on its own.
constexpr std::size_t kMaxJobBytes = 4 * 1024 * 1024;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Runs the spooler with the job on its standard input; its own output goes
// nowhere so that it never draws over the screen. No shell is involved: the
// queue name is one argument.
bool SubmitJob(const std::string& queue, const std::string& job) {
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
  // A spooler that stops reading must not end this program with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  const bool written = WriteAll(pipe_fds[1], job.data(), job.size());
  ::close(pipe_fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ < 0) return kFailed;
    }
    const char c = static_cast<char>(ch);
    return WriteAll(fd_, &c, 1) ? kPrinted : kFailed;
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
    const std::uint8_t status = service_->PrintChar(port_, static_cast<std::uint8_t>(buffer_[sent]));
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
