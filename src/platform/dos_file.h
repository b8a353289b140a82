// Files by DOS path, with DOS error codes (see dos_error.h) as results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo::platform {

// One open host file. Closes itself when destroyed. Every operation returns a
// DOS error code, 0 on success.
class DosFile {
 public:
  enum class Mode { kRead, kReadWrite };

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();

  // Opens an existing file.
  int Open(const std::string& dos_path, Mode mode);
  // Creates (or empties) a file for reading and writing. Never writes through
  // a symbolic link: an existing link of that name is an error (5).
  int Create(const std::string& dos_path);
  // Creates a new file; an existing entry of that name is an error (5).
  int CreateNew(const std::string& dos_path);

  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to `count` bytes; `got` is how many came (0 at end of file).
  int Read(void* buffer, std::size_t count, std::size_t& got);
  // Writes all `count` bytes; a short write (disk full) is 101.
  int Write(const void* buffer, std::size_t count);
  int Seek(std::uint32_t position);
  int Position(std::uint32_t& position) const;
  int Size(std::uint32_t& size) const;
  // The same for files beyond 4 GB: position and size as the host has them.
  int Seek64(std::uint64_t position);
  int Size64(std::uint64_t& size) const;
  // Cuts the file at the current position.
  int Truncate();
  // Pushes the written data to the disk (fsync).
  int Flush();
  // Starts writing what was written so far to the disk without waiting for
  // it, so that a later Flush has less left to wait for. Only a hint: where
  // the system has no such call it does nothing.
  void StartWriteBack();
  // Sets the modification time from DOS packed date and time.
  int SetTimestamp(std::uint16_t date, std::uint16_t time);
  int Close();

  int fd() const { return fd_; }

  // Which file is open and how it stood when last changed: a file replaced
  // by another under its name, or changed in place, has another stamp.
  // The status change time is kept beside the modification time: a write
  // sets both, and no program can set it back.
  struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t changed_ns = 0;
    std::int64_t status_changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // False when the file is not open or the host cannot say.
  bool GetStamp(Stamp& stamp) const;

 private:
  int fd_ = -1;
};

// Renames a file; the target must not exist unless `replace` (POSIX rename
// semantics then, atomic).
// What CopyInKernel did.
struct KernelCopy {
  std::uint64_t copied = 0;  // bytes that went across
  // The kernel cannot copy between these two files (different file systems,
  // an old kernel): the bytes not copied are for the caller to move itself.
  bool unavailable = false;
  int error = 0;  // the DOS code of a failed copy, 0 otherwise
};

// Copies `count` bytes of `from`, starting at `position` (its own position
// stays), to the current position of `to`, inside the kernel: the bytes never
// pass through the program. Fewer than `count` with no error and `unavailable`
// false means `from` ended first.
KernelCopy CopyInKernel(const DosFile& from, std::uint64_t position, DosFile& to,
                        std::uint64_t count);

int RenameFile(const std::string& from_dos, const std::string& to_dos, bool replace = false);
// Gives a file the mode of a program anyone may run and only its owner
// change (rwxr-xr-x).
int MakeExecutable(const std::string& dos_path);
// A second name for an existing file (hard link).
int LinkFile(const std::string& existing_dos, const std::string& new_dos);
// A symbolic link at `link_dos` that leads to the host path `target_host`.
int SymlinkFile(const std::string& target_host, const std::string& link_dos);
int DeleteFile(const std::string& dos_path);
// Reads all of the process's standard input into `bytes`; false when
// reading fails.
bool ReadStandardInput(std::string& bytes);

// Flushes the directory that holds `dos_path`, so that a rename there is on disk.
int FlushDirectoryOf(const std::string& dos_path);
// Makes the directory and those above it that are missing (each readable by
// its owner only, as a place for settings should be, unless `mode` says
// otherwise; the umask applies); 0 when it is there.
int MakeDirectories(const std::string& dos_path, unsigned mode = 0700);

}  // namespace tavo::platform
