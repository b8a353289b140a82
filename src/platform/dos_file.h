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
  // Sets the modification time from DOS packed date and time.
  int SetTimestamp(std::uint16_t date, std::uint16_t time);
  int Close();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Renames a file; the target must not exist unless `replace` (POSIX rename
// semantics then, atomic).
int RenameFile(const std::string& from_dos, const std::string& to_dos, bool replace = false);
// A second name for an existing file (hard link).
int LinkFile(const std::string& existing_dos, const std::string& new_dos);
int DeleteFile(const std::string& dos_path);
// Flushes the directory that holds `dos_path`, so that a rename there is on disk.
int FlushDirectoryOf(const std::string& dos_path);
// Makes the directory and those above it that are missing (each readable by
// its owner only, as a place for settings should be); 0 when it is there.
int MakeDirectories(const std::string& dos_path);

}  // namespace tavo::platform
