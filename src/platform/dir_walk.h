// The walk over every directory below a host directory that the whole-drive
// file search needs: it stays on the file system where it starts, follows no
// symbolic links, leaves out directories it cannot open, and meets the
// directories in ascending byte order of their DOS paths.
#pragma once

#include <string>

namespace tavo::platform {

class DirWalkVisitor {
 public:
  virtual ~DirWalkVisitor() = default;
  // Whether to look at the subdirectory `host_name` whose DOS path (ending in
  // "\") would be `dos_path`. A directory left out is not descended into.
  virtual bool Wanted(const std::string& host_name, const std::string& dos_path) = 0;
  // A wanted subdirectory that could be opened; it is walked right after.
  virtual void Found(const std::string& dos_path, const std::string& host_path) = 0;
};

// Walks below `host_root`, whose DOS path is `dos_root` (ending in "\"). The
// root itself is not reported. Of several entries of one directory whose names
// differ only in case, only the one a DOS path resolves to (the first in byte
// order) is looked at, so every reported path leads back to its directory.
void WalkDirectories(const std::string& host_root, const std::string& dos_root,
                     DirWalkVisitor& visitor);

}  // namespace tavo::platform
