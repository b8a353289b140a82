// The read side of a packet: opening it, walking its headers, its directory
// and its trailer.
#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/packet_archive.h"
#include "platform/dos_error.h"
#include "platform/host_drive.h"

namespace tavo::archive {

void PacketArchive::SetError(int code) {
  if (ArchiveStatus == 0) SetStatus(code);
}

namespace {
constexpr std::size_t kCacheBlock = 64 * 1024;
constexpr std::size_t kSparseBlock = 4 * 1024;

// The sum of `count` bytes modulo 256, eight at a time: every walk over a
// packet sums each header. The bytes are added in 16-bit lanes, which hold
// the sums of a few hundred bytes without overflow.
unsigned ByteSum(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
  std::uint64_t lanes = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    lanes += (word & kLanes) + ((word >> 8) & kLanes);
  }
  unsigned sum = static_cast<unsigned>((lanes * 0x0001000100010001ull) >> 48);
  for (; i < count; ++i) sum += bytes[i];
  return sum & 0xFF;
}
}  // namespace

int PacketArchive::ReadAt(std::uint32_t position, void* buffer, std::size_t count,
                          std::size_t& got) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  got = 0;
  while (count > 0) {
    if (cache_len_ > 0 && position >= cache_pos_ && position < cache_pos_ + cache_len_) {
      std::size_t n = std::min<std::size_t>(count, cache_pos_ + cache_len_ - position);
      std::memcpy(out + got, cache_.get() + (position - cache_pos_), n);
      got += n;
      position += static_cast<std::uint32_t>(n);
      count -= n;
      continue;
    }
    // A walk that jumps well past the block it read (headers far apart, as
    // in a packet of large items) reads a small block at each header: it
    // would use little of a large one.
    const bool sparse = cache_len_ > 0 && position >= cache_pos_ + cache_len_ + kSparseBlock;
    if (!cache_) cache_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCacheBlock);
    cache_len_ = 0;
    int rc = file_.Seek(position);
    std::size_t n = 0;
    if (rc == 0) rc = file_.Read(cache_.get(), sparse ? kSparseBlock : kCacheBlock, n);
    if (rc != 0) return rc;
    if (n == 0) return 0;  // end of file
    cache_pos_ = position;
    cache_len_ = n;
  }
  return 0;
}

void PacketArchive::OpenPacket(const std::string& name, platform::DosFile::Mode mode) {
  ClosePacket();
  name_ = platform::CutDosPath(name);
  first_header_pos_ = 0;
  read_pos_ = 0;
  new_packet_ = false;
  if (batch_ != nullptr) {
    if (std::string key = batch_->KeyOf(name_); !key.empty()) {
      // Its reads and changes go to the held state: no file is opened.
      open_key_ = std::move(key);
      SetStatus(0);
      FailedPacket.clear();
      FailureReason.clear();
      return;
    }
    open_key_ = platform::HostPath(name_);
    // A packet opened for writing in a batch is held locked from this first
    // read until its commit: no other program changes it in between.
    if (mode == platform::DosFile::Mode::kReadWrite && !batch_->Locked(open_key_)) {
      platform::FileLock lock;
      bool locked = false;
      if (!LockPacket(name_, RewriteTarget(name_), lock, locked)) {
        open_key_.clear();
        return;
      }
      batch_->KeepLock(open_key_, std::move(lock));
    }
  }
  SetStatus(file_.Open(name_, mode));
  if (ArchiveStatus != 0) {
    NoteFailure(name_);
    return;
  }
  FailedPacket.clear();
  FailureReason.clear();
  if (!ReadFirstHeaderPos()) {
    file_.Close();
    return;
  }
  if (batch_ != nullptr) batch_->NoteName(name_, open_key_);
  // The directory read ahead stands for this file only as it was read.
  platform::DosFile::Stamp stamp;
  if (directories_ != nullptr && !open_key_.empty() && file_.GetStamp(stamp))
    open_directory_ = directories_->Find(open_key_, stamp, first_header_pos_);
}

void PacketArchive::NoteFailure(const std::string& name) {
  FailedPacket = platform::HostPath(name);
  const int error = platform::LastHostError();
  FailureReason = error != 0 ? platform::HostErrorText(error) : std::string();
}

bool PacketArchive::ReadFirstHeaderPos() {
  std::uint8_t head[kHeaderScanBytes];
  std::size_t got = 0;
  int rc = file_.Seek(0);
  if (rc == 0) rc = file_.Read(head, sizeof head, got);
  if (rc != 0) {
    SetStatus(rc);
    return false;
  }
  // The method id "-t??-" sits two bytes into the first header. A match at
  // offset 0 or 1 would put the header before the file's start.
  for (std::size_t i = 0; i + 5 < got; ++i) {
    if (head[i] == '-' && head[i + 1] == 't' && head[i + 4] == '-') {
      if (i < 2) break;
      first_header_pos_ = static_cast<std::int32_t>(i - 2);
      read_pos_ = first_header_pos_;
      return true;
    }
  }
  SetStatus(kStatusNotPacket);
  return false;
}

void PacketArchive::ClosePacket() {
  DropCache();
  open_directory_ = nullptr;
  open_key_.clear();
  if (file_.IsOpen()) file_.Close();
}

bool PacketArchive::ReadItemHeader(ItemHeader& header, std::int32_t& position) {
  if (!file_.IsOpen()) {
    SetStatus(103);  // file not open
    return false;
  }
  std::uint8_t fixed[kHeaderFixedBytes] = {};
  std::size_t got = 0;
  int rc = ReadAt(static_cast<std::uint32_t>(read_pos_), fixed, sizeof fixed, got);
  SetStatus(rc);
  if (rc != 0) return false;
  if (got == 0) {
    // The file ends where an item or the EndMarker should be.
    SetStatus(kStatusBadFormat);
    return false;
  }
  if (fixed[0] == 0) return false;  // the EndMarker
  if (fixed[2] != '-' || fixed[6] != '-') {
    SetStatus(kStatusBadFormat);
    return false;
  }
  if (got < sizeof fixed) {
    SetStatus(kStatusReadPastEnd);
    return false;
  }
  DecodeHeaderFixed(fixed, header);
  const std::uint8_t name_length = header.NameLength();
  // A name longer than the record holds, or sizes that would move the walk
  // backwards or past 2 GB, cannot come from a sound header.
  const std::int64_t next =
      std::int64_t{read_pos_} + header.PackedSize + kHeaderOverhead + name_length;
  if (name_length > ShortString<79>::kCapacity || header.PackedSize < 0 ||
      header.UnpackedSize < 0 || next > std::numeric_limits<std::int32_t>::max()) {
    SetStatus(kStatusBadFormat);
    return false;
  }
  std::uint8_t tail[ShortString<79>::kCapacity + 2];
  rc = ReadAt(static_cast<std::uint32_t>(read_pos_) + kHeaderFixedBytes, tail, name_length + 2u,
              got);
  if (rc != 0 || got < name_length + 2u) {
    SetStatus(rc != 0 ? static_cast<std::uint16_t>(rc) : kStatusReadPastEnd);
    return false;
  }
  std::copy_n(tail, name_length, header.StoredName.raw.begin() + 1);
  header.Crc16 = static_cast<std::uint16_t>(tail[name_length] | (tail[name_length + 1] << 8));
  position = static_cast<std::int32_t>(read_pos_ + kHeaderOverhead + name_length);
  read_pos_ = static_cast<std::int32_t>(next);
  // The length must agree with the name: a header whose length byte was
  // changed would otherwise pass the sum (the places behind the name are
  // zero in the record). With the two agreeing, the sum over the record is
  // the sum of the disk bytes after the first two.
  if (header.HeaderLength != kHeaderFixedBytes + name_length) {
    SetStatus(kStatusBadFormat);
    return false;
  }
  const unsigned sum = ByteSum(fixed + 2, kHeaderFixedBytes - 2) + ByteSum(tail, name_length + 2u);
  if (static_cast<std::uint8_t>(sum) != header.HeaderChecksum) {
    SetStatus(kStatusBadFormat);
    return false;
  }
  return true;
}

void PacketArchive::ReadDirectoryInto(ItemList& list, const MaskList& masks,
                                      std::optional<std::uint8_t> order) {
  // An item the masks select goes into the list, in the order asked for.
  auto take = [&](const ItemHeader& header, std::int32_t position) {
    if (!MatchAnyMask(header.StoredName.Text(), masks)) return;
    bool ok =
        order ? InsertSorted(list, header, position, *order) : AppendNode(list, header, position);
    if (!ok) SetStatus(kStatusNoMemory);
  };
  auto take_all = [&](const auto& items) {
    for (const auto& item : items) {
      if (ArchiveStatus != 0) break;
      take(item.header, item.data_pos);
    }
  };
  if (const HeldPacket* held = HeldOpen(false)) {
    // The directory the packet will have once its held changes are written.
    take_all(held->items);
  } else if (open_directory_ != nullptr) {
    // The same walk, over the headers read ahead from this very file.
    take_all(open_directory_->items);
    read_pos_ = open_directory_->end_pos;
  } else {
    read_pos_ = first_header_pos_;
    ItemHeader header;
    std::int32_t position = 0;
    while (ArchiveStatus == 0 && ReadItemHeader(header, position)) take(header, position);
  }
  if (ArchiveStatus == 0 && list.Empty()) SetStatus(kStatusNoFiles);
}

bool PacketArchive::ForEachHeldHeader(const std::function<void(const ItemHeader& header)>& visit) {
  const HeldPacket* held = HeldOpen(false);
  if (held == nullptr) return false;
  for (const HeldItem& item : held->items) visit(item.header);
  return true;
}

void PacketArchive::ReadDirectory(ItemList& list, const MaskList& masks) {
  ReadDirectoryInto(list, masks, std::nullopt);
}

void PacketArchive::ReadDirectorySorted(ItemList& list, const MaskList& masks, std::uint8_t order) {
  ReadDirectoryInto(list, masks, order);
}

void PacketArchive::ReadTrailer(PacketTrailer& trailer) {
  trailer = DefaultTrailer();
  if (const HeldPacket* held = HeldOpen(false)) {
    if (held->trailer_status != 0)
      SetError(held->trailer_status);
    else
      trailer = held->trailer;
    return;
  }
  if (!file_.IsOpen()) return;
  std::uint32_t size = 0;
  int rc = file_.Size(size);
  if (rc == 0 && size == 0) return;
  std::uint8_t bytes[kTrailerSize];
  std::size_t got = 0;
  if (rc == 0) rc = size < kTrailerSize ? kStatusReadPastEnd : file_.Seek(size - kTrailerSize);
  if (rc == 0) rc = file_.Read(bytes, sizeof bytes, got);
  if (rc == 0 && got < sizeof bytes) rc = kStatusReadPastEnd;
  if (rc != 0) SetError(rc);
  if (ArchiveStatus != 0) return;
  PacketTrailer read;
  DecodeTrailer(bytes, read);
  if (read.Banner.Text().find(kBannerMark) == std::string::npos) {
    SetStatus(kStatusNotPacket);
    return;
  }
  trailer = read;
}

void PacketArchive::WriteTrailer(PacketTrailer& trailer, std::uint16_t count) {
  if (HeldPacket* held = HeldOpen(false)) {
    trailer.Banner.Assign(kTrailerBanner);
    trailer.ItemCount = count;
    held->trailer = trailer;
    held->trailer_status = 0;
    held->changed = true;
    return;
  }
  if (!file_.IsOpen()) return;
  std::uint32_t size = 0;
  if (file_.Size(size) != 0 || size == 0) return;
  trailer.Banner.Assign(kTrailerBanner);
  trailer.ItemCount = count;
  read_pos_ = first_header_pos_;
  ItemHeader header;
  std::int32_t position = 0;
  while (ArchiveStatus == 0 && ReadItemHeader(header, position)) {
  }
  if (ArchiveStatus != 0) return;
  std::uint8_t bytes[kTrailerSize];
  EncodeTrailer(trailer, bytes);
  DropCache();
  int rc = file_.Seek(static_cast<std::uint32_t>(read_pos_) + 1);
  if (rc == 0) rc = file_.Write(bytes, sizeof bytes);
  if (rc == 0) rc = file_.Truncate();
  if (rc != 0) SetError(rc);
}

bool PacketArchive::HasMethodMark(const std::string& name) {
  platform::DosFile file;
  std::string path = platform::CutDosPath(name);
  // A name that several files bear but in case, none exactly: the packet it
  // means is not known, and no guess is made.
  if (const platform::Ambiguity ambiguity = platform::AmbiguousEntries(path);
      !ambiguity.entries.empty()) {
    FailedPacket = ambiguity.at;
    FailureReason = platform::AmbiguityText(ambiguity);
    if (FatalHandler) FatalHandler(kCheckPackText);
    return false;
  }
  if (file.Open(path, platform::DosFile::Mode::kReadWrite) != 0) {
    NoteFailure(path);
    if (FatalHandler) FatalHandler(kCheckPackText);
    return false;
  }
  FailedPacket.clear();
  FailureReason.clear();
  std::uint8_t head[5];
  std::size_t got = 0;
  int rc = file.Read(head, sizeof head, got);
  file.Close();
  return rc == 0 && got == sizeof head && head[2] == '-' && head[3] == 't' && head[4] == 'v';
}

}  // namespace tavo::archive
