/*
 * Redirects process-wide state, the environment and the current directory, for the life of a
 * TempDrive, so two of them must be destroyed in reverse order of creation. AsUnprivileged forks
 * instead, since dropped root rights cannot be regained.
 */
#include "common/temp_drive.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tavo::testing {

namespace fs = std::filesystem;

// folder_ is declared before root_, so it exists here and is destroyed after the destructor body
// has left the directory.
TempDrive::TempDrive() : root_(folder_.host()) {
  old_cwd_ = fs::current_path().string();
  if (const char* old = std::getenv("TAVO_DRIVE_C")) {
    had_setting_ = true;
    old_setting_ = old;
  }
  setenv("TAVO_DRIVE_C", root_.c_str(), 1);
  fs::current_path(root_);
}

TempDrive::~TempDrive() {
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
  if (had_setting_) {
    setenv("TAVO_DRIVE_C", old_setting_.c_str(), 1);
  } else {
    unsetenv("TAVO_DRIVE_C");
  }
}

bool AsUnprivileged(const std::function<bool()>& body, bool& ran) {
  ran = false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group goes first: after setuid the process may no longer change it. Exit code 3 stays
    // apart from the answers 0 and 1.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
    return false;
  ran = true;
  return WEXITSTATUS(status) == 0;
}

std::string TempDrive::Host(const std::string& relative) const { return root_ + "/" + relative; }

void TempDrive::MakeDir(const std::string& relative) const {
  fs::create_directories(Host(relative));
}

void TempDrive::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path path = Host(relative);
  fs::create_directories(path.parent_path());
  WriteFileBytes(path, content);
}

}  // namespace tavo::testing
