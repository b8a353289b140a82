/*
 * Gives a test a tmpfs of limited size, or a file pinned in place by a bind mount. Each
 * constructor takes the private mount table before it mounts, and records success in mounted_ or
 * the errno text in reason_ instead of throwing. Destructors unmount only what was mounted.
 */
#include "common/small_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavo::testing {

namespace {

// Once per process: a private mount table, so that nothing mounted here
// outlives the test process.
void PrivateMounts() {
  // The static initialiser runs once, however many objects are made. A new namespace still shares
  // propagation with the old one, so without MS_PRIVATE on the whole tree the mounts could spread
  // back to the host.
  static const bool done = [] {
    if (unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  (void)done;
}

}  // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  PrivateMounts();
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
              "): the test needs the right to mount file systems";
  }
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

std::size_t SmallFileSystem::FreeBytes() const {
  struct statvfs vfs {};
  if (statvfs(dir_.c_str(), &vfs) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes: 16 blocks of 4096 give 65536.
  return static_cast<std::size_t>(vfs.f_bavail) * vfs.f_frsize;
}

void SmallFileSystem::Fill(const std::string& name) const {
  const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::vector<char> block(4096, 'F');
  // A short write still counts as progress; the loop ends when write fails, as it does with ENOSPC
  // on a full file system.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

PinnedFile::PinnedFile(const std::filesystem::path& file) : file_(file) {
  PrivateMounts();
  if (mount(file_.c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    reason_ = std::string("cannot bind a file onto itself (") + std::strerror(errno) +
              "): the test needs the right to mount file systems";
    return;
  }
  mounted_ = true;
}

PinnedFile::~PinnedFile() {
  if (mounted_) umount2(file_.c_str(), MNT_DETACH);
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file) : PinnedFile(file) {
  if (!mounted_) return;
  // A second call is needed because Linux ignores MS_RDONLY when the binding is first made.
  if (mount(nullptr, file_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    reason_ = std::string("cannot make the binding read-only (") + std::strerror(errno) + ")";
}

}  // namespace tavo::testing
