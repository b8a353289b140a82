// A temporary host directory serving as drive C: for one test. It sets
// TAVO_DRIVE_C, makes the drive's root the current directory, and puts both
// back (and removes the directory) when destroyed.
#pragma once

#include <functional>
#include <string>

#include "common/host_files.h"

namespace tavo::testing {

// Runs `body` in a child process that has given up root for the user "nobody"
// (root ignores permission bits, so cases about them need an ordinary user)
// and returns its answer. `ran` is false when the child could not give up root.
bool AsUnprivileged(const std::function<bool()>& body, bool& ran);

class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The host directory that is drive C:.
  const std::string& root() const { return root_; }
  // The host path of `relative` ("a/b") below the root.
  std::string Host(const std::string& relative) const;
  // Makes the directories of `relative`, parents included.
  void MakeDir(const std::string& relative) const;
  // Writes a file (its parent directories are made too).
  void WriteFile(const std::string& relative, const std::string& content = "") const;

 private:
  TempFolder folder_{"tavo-drive-"};
  std::string root_;
  std::string old_cwd_;
  std::string old_setting_;
  bool had_setting_ = false;
};

}  // namespace tavo::testing
