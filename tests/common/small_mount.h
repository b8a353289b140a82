// A small file system of its own for one test: a tmpfs of a given size
// mounted at a directory, unmounted when the object goes. The test process
// first takes a private copy of the mount table, so that a mount left behind
// by a crashed test vanishes with it; programs the test starts (tmux and what
// runs in it) see the mount.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tavo::testing {

class SmallFileSystem {
 public:
  // Mounts a tmpfs of `bytes` at `dir` (made when missing). Where mounting is
  // not allowed, Mounted() is false and Reason() says why.
  SmallFileSystem(const std::filesystem::path& dir, std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  // Free bytes as the file system reports them to an ordinary user.
  std::size_t FreeBytes() const;
  // Fills the file system to the last byte with one file of that name.
  void Fill(const std::string& name) const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string reason_;
};

// A file that no one can remove or replace, root included, while it stays
// writable: bound onto itself; undone when the object goes.
class PinnedFile {
 public:
  explicit PinnedFile(const std::filesystem::path& file);
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

 protected:
  std::filesystem::path file_;
  bool mounted_ = false;
  std::string reason_;
};

// A file made read-only for everyone, root included: pinned, and the binding
// made read-only.
class ReadOnlyFile : public PinnedFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& file);
};

}  // namespace tavo::testing
