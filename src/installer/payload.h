// The release behind the installer's own program file.
//
// The installer ships as one file: its executable image, then the update
// archive (a packet file) as plain data behind it. The image is measured from
// its own header, and everything behind it is copied to a work file that is
// then read like any other packet.
#pragma once

#include <cstdint>
#include <string>

namespace tavo::installer {

// The work file the payload is copied to, in the current directory.
inline constexpr const char* kPayloadArchiveName = "TAVO9502.DDD";

// The largest piece the copy moves at once.
inline constexpr std::size_t kCopyBufferSize = 65521;

// Measures the program file at the host path `path` (the installer passes
// /proc/self/exe): fills `file_size` with its length and `image_size` with the
// size of its executable image, and answers whether the two differ. Two image
// formats are known:
//  - a DOS "MZ" image: pages x 512 when the last-page count is 0, otherwise
//    (pages - 1) x 512 + last-page count (words at offsets 4 and 2);
//  - an ELF file (32 or 64 bits, either byte order): the image ends where the
//    last of its headers, its section header table, its section contents and
//    its segments ends.
// Both sizes are 0 when the file cannot be opened; the image size is 0 when
// the file is neither an MZ nor an ELF image. There is a payload exactly when
// the file is longer than the image.
bool MeasureImage(const std::string& path, std::int64_t& file_size, std::int64_t& image_size);

// Copies the file at the host path `source` from `offset` to its end into a
// new file at the DOS path `target`, in pieces of up to kCopyBufferSize bytes
// (fewer when the largest free block is smaller). True on success.
//
// The target is always created fresh: an existing entry of that name is
// removed first (a symbolic link is removed itself, its target is never
// touched) and the new file is created exclusively, so the copy never writes
// through a link or into a file shared under another name. When the old entry
// cannot be removed, or the name is taken again before the file is created,
// the copy fails and writes nothing; so it does when a read-only file bears
// the name, which stays as it is.
//
// A copy that fails once the target exists (a full disk part way, a read or
// write error) removes the target it made. Whatever failed, `dos_error` (when
// given) receives the reason as a DOS code (101 for a full disk, 5 for a name
// that cannot be freed or taken), and the host's reason is LastHostError
// (dos_error.h) where the host gave one.
bool CopyPayload(const std::string& source, const std::string& target, std::int64_t offset,
                 int* dos_error = nullptr);

// The free space the payload copy asks for: twice the payload, as the 32-bit
// signed figure the check works with. `dir_file_size` is the program file's
// size as its directory entry gives it.
std::int32_t PayloadSpaceNeed(std::int64_t dir_file_size, std::int64_t image_size);

// The fatal message when `free_space` (of the current drive) is less than
// `need`, else "". The text is "We Need AT LEAST <need> bytes of FREE disk space".
std::string PayloadSpaceMessage(std::int32_t need, std::int64_t free_space);

}  // namespace tavo::installer
