// A private directory for a program's own short-lived files (a snippet
// unpacked to be shown): made on first use with a name nobody else has,
// readable by its owner only, and removed with everything in it when the
// object goes.
#pragma once

#include <map>
#include <string>

#include "platform/end_signals.h"

namespace tavo::platform {

class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir() { Remove(); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Makes the directory under the system's temporary directory (TMPDIR, else
  // /tmp) on first use; false when that fails.
  bool Ensure();
  // The host path of `name` in the directory, as the file services take it
  // (a literal host path); "" before Ensure succeeded. A file of that name
  // goes with the directory should a signal end the program at once.
  std::string FilePath(const std::string& name);
  const std::string& HostPath() const { return host_path_; }
  void Remove();

 private:
  std::string host_path_;
  RemovalOnSignal dir_removal_;
  std::map<std::string, RemovalOnSignal> file_removals_;
};

}  // namespace tavo::platform
