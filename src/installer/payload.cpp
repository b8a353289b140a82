#include "installer/payload.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::installer {
namespace {

// A file at a host path, opened for reading; closed when it goes.
struct HostReader {
  platform::DosFile file;
  bool open = false;
  explicit HostReader(const std::string& path)
      : open(file.Open(platform::LiteralPath(path), platform::DosFile::Mode::kRead) == 0) {}

  // Reads exactly `count` bytes at `offset`; false when they are not all there.
  bool ReadAt(std::int64_t offset, unsigned char* buffer, std::size_t count) {
    if (offset < 0 || file.Seek64(static_cast<std::uint64_t>(offset)) != 0) return false;
    std::size_t got = 0;
    return file.Read(buffer, count, got) == 0 && got == count;
  }
};

// Little- or big-endian numbers out of a header.
struct Fields {
  const unsigned char* bytes;
  bool big_endian;
  std::uint64_t Get(std::size_t at, int width) const {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
      v |= static_cast<std::uint64_t>(bytes[at + i]) << shift;
    }
    return v;
  }
};

std::int64_t MzImageSize(const unsigned char* header) {
  const std::int64_t last_page = header[2] | (header[3] << 8);
  const std::int64_t pages = header[4] | (header[5] << 8);
  const std::int64_t size = last_page == 0 ? pages * 512 : (pages - 1) * 512 + last_page;
  return std::max<std::int64_t>(size, 0);  // a header of 0 pages names no image
}

// Where the last thing an ELF file describes ends: the file header, the two
// header tables, the contents of every section that occupies the file, and
// every segment. What lies behind that is not part of the program.
std::int64_t ElfImageSize(HostReader& in, const unsigned char* ident) {
  const bool wide = ident[4] == 2;
  const bool big = ident[5] == 2;
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return 0;
  const int word = wide ? 8 : 4;
  unsigned char eh[64] = {};
  const std::size_t eh_size = wide ? 64 : 52;
  if (!in.ReadAt(0, eh, eh_size)) return 0;
  const Fields h{eh, big};
  const std::uint64_t phoff = h.Get(wide ? 32 : 28, word);
  const std::uint64_t shoff = h.Get(wide ? 40 : 32, word);
  const std::size_t base = wide ? 52 : 40;  // e_ehsize and the counts behind it
  const std::uint64_t ehsize = h.Get(base, 2);
  const std::uint64_t phentsize = h.Get(base + 2, 2);
  std::uint64_t phnum = h.Get(base + 4, 2);
  const std::uint64_t shentsize = h.Get(base + 6, 2);
  std::uint64_t shnum = h.Get(base + 8, 2);

  const std::size_t sh_need = wide ? 64 : 40;
  std::vector<unsigned char> entry(std::max<std::size_t>({sh_need, wide ? 56u : 32u, 64u}));
  // Counts too big for the file header live in the first section header.
  if ((shnum == 0 || phnum == 0xFFFF) && shoff != 0 && shentsize >= sh_need &&
      in.ReadAt(static_cast<std::int64_t>(shoff), entry.data(), sh_need)) {
    const Fields s{entry.data(), big};
    if (shnum == 0) shnum = s.Get(wide ? 32 : 20, word);
    if (phnum == 0xFFFF) phnum = s.Get(wide ? 44 : 28, 4);
  }

  std::uint64_t end = std::max<std::uint64_t>(ehsize, eh_size);
  if (phnum != 0) end = std::max(end, phoff + phnum * phentsize);
  if (shnum != 0) end = std::max(end, shoff + shnum * shentsize);

  const std::size_t ph_need = wide ? 56 : 32;
  if (phentsize >= ph_need) {
    for (std::uint64_t i = 0; i < phnum; ++i) {
      if (!in.ReadAt(static_cast<std::int64_t>(phoff + i * phentsize), entry.data(), ph_need))
        break;
      const Fields p{entry.data(), big};
      const std::uint64_t offset = p.Get(wide ? 8 : 4, word);
      const std::uint64_t filesz = p.Get(wide ? 32 : 16, word);
      end = std::max(end, offset + filesz);
    }
  }
  constexpr std::uint64_t kNoBits = 8;  // a section that takes no room in the file
  if (shentsize >= sh_need) {
    for (std::uint64_t i = 0; i < shnum; ++i) {
      if (!in.ReadAt(static_cast<std::int64_t>(shoff + i * shentsize), entry.data(), sh_need))
        break;
      const Fields s{entry.data(), big};
      if (s.Get(4, 4) == kNoBits) continue;
      const std::uint64_t offset = s.Get(wide ? 24 : 16, word);
      const std::uint64_t size = s.Get(wide ? 32 : 20, word);
      end = std::max(end, offset + size);
    }
  }
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(INT64_MAX);
  return static_cast<std::int64_t>(std::min(end, kLimit));
}

}  // namespace

bool MeasureImage(const std::string& path, std::int64_t& file_size, std::int64_t& image_size) {
  file_size = 0;
  image_size = 0;
  HostReader in(path);
  if (!in.open) return false;
  std::uint64_t size = 0;
  if (in.file.Size64(size) == 0)
    file_size = static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX));
  unsigned char header[28] = {};
  std::size_t got = 0;
  if (in.file.Seek64(0) != 0 || in.file.Read(header, sizeof header, got) != 0) got = 0;
  if (got >= 6 && header[0] == 'M' && header[1] == 'Z') {
    image_size = MzImageSize(header);
  } else if (got >= 16 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' &&
             header[3] == 'F') {
    image_size = ElfImageSize(in, header);
  }
  return file_size != image_size;
}

bool CopyPayload(const std::string& source, const std::string& target, std::int64_t offset,
                 int* dos_error) {
  auto fail = [dos_error](int code) {
    if (dos_error != nullptr) *dos_error = code;
    return false;
  };
  if (dos_error != nullptr) *dos_error = 0;
  platform::NoteHostError(0);
  const std::int64_t free_block = platform::LargestFreeBlock();
  if (free_block < 1) return fail(8);  // not enough memory
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::int64_t>(kCopyBufferSize, free_block));
  std::vector<unsigned char> buffer(size);

  HostReader in(source);
  if (!in.open) return fail(platform::kDosReadFault);
  // A read-only file of that name is not replaced: the copy fails, as
  // creating over it would.
  std::uint8_t attributes = 0;
  if (platform::KindOf(target) == platform::EntryKind::kFile &&
      platform::GetAttributes(target, attributes) && (attributes & platform::kAttrReadOnly) != 0) {
    // The host's reason, from an open for writing that changes nothing.
    platform::DosFile probe;
    const int code = probe.Open(target, platform::DosFile::Mode::kReadWrite);
    return fail(code != 0 ? code : platform::kDosAccessDenied);
  }
  // A fresh file: whatever bore the name goes first, a link as a link, and the
  // new file is made only if the name is still free.
  const int removed = platform::DeleteFile(target);
  const int removal_error = platform::LastHostError();
  platform::DosFile out;
  if (const int created = out.CreateNew(target); created != 0) {
    // The old file that could not be removed is the reason, not the name it
    // left taken.
    if (removed == 0 || removed == platform::kDosFileNotFound) return fail(created);
    platform::NoteHostError(removal_error);
    return fail(platform::kDosAccessDenied);
  }
  int error = 0;
  if (offset < 0 || in.file.Seek64(static_cast<std::uint64_t>(offset)) != 0)
    error = platform::kDosReadFault;
  std::size_t n = 0;
  while (error == 0) {
    if (in.file.Read(buffer.data(), size, n) != 0) {
      error = platform::kDosReadFault;
      break;
    }
    if (n > 0) error = out.Write(buffer.data(), n);
    if (n != size) break;
  }
  const int close_error = out.Close();
  if (error == 0) error = close_error;
  if (error == 0) return true;
  // A cut copy would read as a damaged release: it goes.
  platform::DeleteFile(target);
  if (dos_error != nullptr) *dos_error = error;
  return false;
}

std::int32_t PayloadSpaceNeed(std::int64_t dir_file_size, std::int64_t image_size) {
  const auto payload = static_cast<std::uint32_t>(dir_file_size - image_size);
  return static_cast<std::int32_t>(payload * 2u);
}

std::string PayloadSpaceMessage(std::int32_t need, std::int64_t free_space) {
  if (free_space >= need) return "";
  return "We Need AT LEAST " + std::to_string(need) + " bytes of FREE disk space";
}

}  // namespace tavo::installer
