#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/dos_error.h"
#include "platform/host_drive.h"

namespace tavo::platform {

namespace {

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string ParentOf(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// The DOS code of a failed call on `host`: a missing directory on the way is 3.
int ErrorFor(int err, const std::string& host, bool writing) {
  NoteHostError(err);
  bool missing_dir = false;
  if (err == ENOENT) {
    struct stat st;
    // ENOENT does not tell whether the file or a directory before it is missing, so the parent is
    // looked up to choose between 2 and 3.
    missing_dir = stat(ParentOf(host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
  }
  return DosErrorFromErrno(err, writing, missing_dir);
}

int OpenHost(const std::string& dos_path, int flags, int& fd_out) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    NoteHostError(errno);
    if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) return kDosAccessDenied;  // a symbolic link
    // Without this case EEXIST would fall through to the default mapping and be reported as a
    // write fault.
    if (errno == EEXIST) return kDosAccessDenied;
    return ErrorFor(errno, host, (flags & O_ACCMODE) != O_RDONLY);
  }
  struct stat st;
  // The host lets a directory be opened for reading, so the check has to follow the open.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    NoteHostError(EISDIR);
    return kDosAccessDenied;  // a directory is not a file
  }
  // Set on success only; after a failed open the caller's descriptor stays at the -1 that Close
  // left.
  fd_out = fd;
  return kDosOk;
}

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // On a self-move, Close would shut the very file that is to be kept.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The result of Close is lost here; a caller that needs it must call Close itself.
DosFile::~DosFile() { Close(); }

int DosFile::Open(const std::string& dos_path, Mode mode) {
  Close();
  return OpenHost(dos_path, mode == Mode::kRead ? O_RDONLY : O_RDWR, fd_);
}

int DosFile::Create(const std::string& dos_path) {
  Close();
  // O_NOFOLLOW keeps a symbolic link in the last place from having its target emptied.
  return OpenHost(dos_path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, fd_);
}

int DosFile::CreateNew(const std::string& dos_path) {
  Close();
  return OpenHost(dos_path, O_RDWR | O_CREAT | O_EXCL, fd_);
}

// Loops until the buffer is full or the file ends. A short read is still kDosOk: asking for 512
// bytes with 100 left gives `got` 100, so callers must compare the counts.
int DosFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return kDosBadHandle;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    ssize_t n = ::read(fd_, out + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, false);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return kDosOk;
}

int DosFile::Write(const void* buffer, std::size_t count) {
  if (fd_ < 0) return kDosBadHandle;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A missing descriptor was ruled out above, so EBADF here means the file was not opened for
      // writing.
      if (errno == EBADF) return kDosAccessDenied;  // open for reading only
      return DosErrorFromErrno(errno, true);
    }
    // Stops the loop when the host accepts nothing, which would otherwise repeat forever.
    if (n == 0) return kDosDiskFull;
    done += static_cast<std::size_t>(n);
  }
  return kDosOk;
}

int DosFile::Seek(std::uint32_t position) { return Seek64(position); }

int DosFile::Position(std::uint32_t& position) const {
  position = 0;
  if (fd_ < 0) return kDosBadHandle;
  off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return DosErrorFromErrno(errno, false);
  position = static_cast<std::uint32_t>(at);
  return kDosOk;
}

int DosFile::Size(std::uint32_t& size) const {
  std::uint64_t whole = 0;
  const int code = Size64(whole);
  // Sizes beyond 32 bits are held at FFFFFFFFh instead of wrapping; a 5 GiB file reports that
  // value.
  size = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, 0xFFFFFFFFu));
  return code;
}

int DosFile::Seek64(std::uint64_t position) {
  if (fd_ < 0) return kDosBadHandle;
  // off_t is signed, so a larger position would turn negative in the cast below.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return DosErrorFromErrno(EINVAL, false);
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, false);
  return kDosOk;
}

int DosFile::Size64(std::uint64_t& size) const {
  size = 0;
  if (fd_ < 0) return kDosBadHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno, false);
  size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return kDosOk;
}

// The current position becomes the file's end, so callers seek first.
int DosFile::Truncate() {
  if (fd_ < 0) return kDosBadHandle;
  off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd_, at) != 0) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

int DosFile::Flush() {
  if (fd_ < 0) return kDosBadHandle;
  // EINVAL and EROFS mean the descriptor does not support syncing, which counts as success.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

void DosFile::StartWriteBack() {
  if (fd_ >= 0) (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Unpacks the DOS bit fields as local time. Time 63C5h is hour 12, minute 30 and 5 two-second
// units, so 12:30:10.
int DosFile::SetTimestamp(std::uint16_t date, std::uint16_t time) {
  if (fd_ < 0) return kDosBadHandle;
  std::tm local{};
  // DOS years count from 1980 and tm_year from 1900.
  local.tm_year = ((date >> 9) & 0x7F) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = (time >> 11) & 0x1F;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  // Leaves it to mktime to work out whether daylight saving time applies.
  local.tm_isdst = -1;
  std::time_t when = mktime(&local);
  if (when == static_cast<std::time_t>(-1)) return kDosAccessDenied;
  timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (futimens(fd_, times) != 0) return DosErrorFromErrno(errno, true);
  return kDosOk;
}

bool DosFile::GetStamp(Stamp& stamp) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.changed_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.status_changed_ns =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

int DosFile::Close() {
  if (fd_ < 0) return kDosOk;
  int result = ::close(fd_) == 0 ? kDosOk : DosErrorFromErrno(errno, true);
  // Cleared even when close fails, since Linux has released the number by then and a second close
  // could hit another file.
  fd_ = -1;
  return result;
}

KernelCopy CopyInKernel(const DosFile& from, std::uint64_t position, DosFile& to,
                        std::uint64_t count) {
  KernelCopy result;
  while (result.copied < count) {
    off_t at = static_cast<off_t>(position + result.copied);
    const ssize_t n = copy_file_range(from.fd(), &at, to.fd(), nullptr,
                                      static_cast<std::size_t>(count - result.copied), 0);
    if (n > 0) {
      result.copied += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      break;  // the end of `from`
    } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      result.unavailable = true;
      break;
    } else if (errno != EINTR) {
      result.error = DosErrorFromErrno(errno, true);
      break;
    }
  }
  return result;
}

bool ReadStandardInput(std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

int RenameFile(const std::string& from_dos, const std::string& to_dos, bool replace) {
  std::string from = HostPath(from_dos);
  std::string to = HostPath(to_dos);
  if (from.empty() || to.empty()) return kDosPathNotFound;
  if (replace) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return ErrorFor(errno, from, true);
    return kDosOk;
  }
  // The host tests for the target and renames in one step, so no other process can create the
  // target in between.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  if (errno == EEXIST) return kDosAccessDenied;
  if (errno != EINVAL && errno != ENOSYS) return ErrorFor(errno, from, true);
  // A file system without the no-replace flag: test, then rename.
  struct stat st;
  // lstat also sees a symbolic link whose target is gone, so that name counts as taken.
  if (lstat(to.c_str(), &st) == 0) return kDosAccessDenied;
  if (std::rename(from.c_str(), to.c_str()) != 0) return ErrorFor(errno, from, true);
  return kDosOk;
}

int MakeExecutable(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  if (chmod(host.c_str(), 0755) != 0) return ErrorFor(errno, host, true);
  return kDosOk;
}

int LinkFile(const std::string& existing_dos, const std::string& new_dos) {
  std::string from = HostPath(existing_dos);
  std::string to = HostPath(new_dos);
  if (from.empty() || to.empty()) return kDosPathNotFound;
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return kDosAccessDenied;
    return ErrorFor(errno, from, true);
  }
  return kDosOk;
}

int SymlinkFile(const std::string& target_host, const std::string& link_dos) {
  std::string to = HostPath(link_dos);
  if (to.empty()) return kDosPathNotFound;
  if (symlink(target_host.c_str(), to.c_str()) != 0) {
    NoteHostError(errno);
    if (errno == EEXIST) return kDosAccessDenied;
    return ErrorFor(errno, to, true);
  }
  return kDosOk;
}

int DeleteFile(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  if (unlink(host.c_str()) != 0) return ErrorFor(errno, host, true);
  return kDosOk;
}

int MakeDirectories(const std::string& dos_path, unsigned mode) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kDosOk : kDosAccessDenied;
  const auto slash = host.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int code = MakeDirectories(LiteralPath(host.substr(0, slash)), mode)) return code;
  }
  if (::mkdir(host.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return ErrorFor(errno, host, true);
  return kDosOk;
}

// Syncing a file does not by itself put its directory entry on disk, so a create or rename needs
// this to last through a crash.
int FlushDirectoryOf(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return kDosPathNotFound;
  int fd = ::open(ParentOf(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFor(errno, host, true);
  int result = kDosOk;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) result = DosErrorFromErrno(errno, true);
  ::close(fd);
  return result;
}

}  // namespace tavo::platform
