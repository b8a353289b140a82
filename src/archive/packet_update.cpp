// Changing packets and taking items out of them: unpacking to an output sink,
// adding files and deleting items through a rewrite into a new file.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/crc.h"
#include "archive/lzhuf.h"
#include "archive/packet_ahead.h"
#include "archive/packet_archive.h"
#include "platform/dos_error.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "platform/memory.h"
#include "platform/work_file.h"
#include "support/strings.h"

namespace tavo::archive {

namespace {
// Pieces of stored data, as the codec reads its input and hands on its output.
constexpr std::size_t kBlock = lzhuf::kBlockSize;
// Items that stay are copied in larger pieces: every add or delete copies the
// whole packet, and the bytes come out the same whatever the piece size.
constexpr std::size_t kCopyPiece = 65536;
// New bytes written between two starts of their write-back to the disk: the
// flush before the rename then waits for a quarter of a megabyte at most.
constexpr std::size_t kWriteBackBytes = 1u << 18;
// What unpacking and a rewrite take from the heap: the codec's output, ring,
// tree and input buffers (with their alignment slack).
constexpr std::int64_t kExtractBuffers = 4156 + 4096;
constexpr std::int64_t kRewriteBuffers = 4156 + 4155 + 15 + 25 * 1024 + 15 + 4096;

// Reads a whole file to be packed.
class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::DosFile& file) : file_(file) {}
  int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    return file_.Read(buffer, count, got);
  }

 private:
  platform::DosFile& file_;
};

// Hands unpacked pieces on to a callback, keeping their CRC-16 unless told
// not to (the decoder counts it itself); it cannot fail. Bytes past the
// item's size (a damaged stream's last match may run over) are not handed on.
class PieceSink : public ByteSink {
 public:
  PieceSink(const OutputSink& out, std::uint32_t size, bool count_crc)
      : out_(out), left_(size), count_crc_(count_crc) {}
  int Write(const std::uint8_t* data, std::size_t count) override {
    count = std::min<std::size_t>(count, left_);
    if (count == 0) return 0;
    left_ -= static_cast<std::uint32_t>(count);
    if (count_crc_) crc = UpdateCrc16(crc, data, count);
    out_(data, count);
    return 0;
  }
  std::uint16_t crc = kCrc16Initial;

 private:
  const OutputSink& out_;
  std::uint32_t left_;
  bool count_crc_;
};

// The parts a name is ordered by: directory, name, extension without its
// dot, as views into the name.
using NameKeyParts = std::tuple<std::string_view, std::string_view, std::string_view>;
NameKeyParts NameKey(std::string_view name) {
  const NameParts parts = SplitNameView(name);
  return {parts.dir, parts.name, parts.ext.empty() ? parts.ext : parts.ext.substr(1)};
}
}  // namespace

struct PacketArchive::Rewrite {
  std::string packet;       // the packet's name
  std::string target;       // the host file that changes (where a link leads)
  std::string output;       // the new packet while it is written: a work file (host path)
  bool new_packet = false;  // there was no packet yet
  platform::FileLock lock;  // held from the read of the directory to the rename
  platform::DosFile out;
  // Bytes of the old packet still to be copied to the end of the output: the
  // items that stay, in runs as long as they lie side by side.
  std::uint32_t copy_from = 0;
  std::uint32_t copy_count = 0;
  std::unique_ptr<Lzhuf> codec;
  PacketTrailer old_trailer;
  int old_items = 0;
  int new_items = 0;
  std::size_t unstarted = 0;  // new bytes written since the last StartWriteBack
  // The work file goes should a signal end the program at once.
  platform::RemovalOnSignal output_removal;
};

PacketArchive::PacketArchive() = default;
PacketArchive::~PacketArchive() {
  if (rewrite_) AbandonRewrite();
  ClosePacket();
}

void PacketArchive::SetRewriteTrailer(const PacketTrailer& trailer,
                                      std::optional<std::uint16_t> count) {
  next_trailer_.emplace(trailer, count);
}

void PacketArchive::StartNewPacket(const std::string& name) {
  ClosePacket();
  name_ = platform::CutDosPath(name);
  if (batch_ != nullptr) open_key_ = platform::HostPath(name_);
  first_header_pos_ = 0;
  read_pos_ = 0;
  new_packet_ = true;
  SetStatus(0);
}

// --- unpacking ---

bool ClaimedSizeFits(const ItemHeader& header) {
  const std::int64_t claimed = header.UnpackedSize;
  switch (header.MethodDigit()) {
    case kMethodStored: return claimed <= header.PackedSize;
    case kMethodLzhuf: return claimed <= lzhuf::MaxUnpackedSize(header.PackedSize);
    default: return true;
  }
}

// Reads packed bytes of one item from the open packet, through its
// read-ahead block; never past the item's end.
class PacketArchive::PacketSource : public ByteSource {
 public:
  PacketSource(PacketArchive& archive, std::uint32_t position, std::uint32_t limit)
      : archive_(archive), position_(position), left_(limit) {}
  int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    std::size_t want = std::min<std::size_t>(count, left_);
    if (want == 0) return 0;
    int rc = archive_.ReadAt(position_, buffer, want, got);
    position_ += static_cast<std::uint32_t>(got);
    left_ -= static_cast<std::uint32_t>(got);
    return rc;
  }

 private:
  PacketArchive& archive_;
  std::uint32_t position_;
  std::uint32_t left_;
};

void PacketArchive::ExtractItem(const ItemNode& node, const std::string& output_name) {
  SetStatus(0);
  if (!ClaimedSizeFits(node.Header)) {
    SetStatus(kStatusBadSize);
    return;
  }
  if (platform::LargestFreeBlock() < kExtractBuffers) {
    SetStatus(kStatusNoMemory);
    return;
  }
  if (!file_.IsOpen()) {
    SetStatus(103);
    return;
  }
  platform::DosFile target;
  OutputSink out = sink_;
  int write_error = 0;
  if (!out) {
    if (target.Create(output_name) != 0) {
      SetStatus(19963);  // unable to create output file
      return;
    }
    out = [&](const std::uint8_t* data, std::size_t count) {
      if (write_error == 0) write_error = target.Write(data, count);
    };
  }
  const ItemHeader& header = node.Header;
  int rc = 0;
  if (header.MethodDigit() != kMethodLzhuf) {
    rc = file_.Seek(static_cast<std::uint32_t>(node.DataPos));
    if (rc != 0) {
      SetStatus(rc);
      return;
    }
  }
  const std::uint32_t size =
      static_cast<std::uint32_t>(std::max<std::int32_t>(header.UnpackedSize, 0));
  PieceSink pieces(out, size, header.MethodDigit() != kMethodLzhuf);
  // A sink that cannot hold the bytes (a caller's buffer growing past the
  // memory there is) ends the unpacking like the codec's own tables would.
  try {
    if (header.MethodDigit() == kMethodStored) {
      std::vector<std::uint8_t> buffer(kBlock);
      for (std::uint32_t left = size; left > 0;) {
        std::size_t want = std::min<std::size_t>(left, kBlock);
        std::size_t got = 0;
        rc = file_.Read(buffer.data(), want, got);
        if (rc == 0 && got < want) rc = kStatusReadPastEnd;
        if (rc != 0) {
          SetStatus(rc);
          break;
        }
        pieces.Write(buffer.data(), got);
        left -= static_cast<std::uint32_t>(got);
      }
    } else if (header.MethodDigit() == kMethodLzhuf) {
      // The packed bytes come through the packet's read-ahead block, so
      // that items side by side, as a test of the whole packet unpacks
      // them, are read in few large reads.
      PacketSource source(*this, static_cast<std::uint32_t>(node.DataPos),
                          static_cast<std::uint32_t>(std::max<std::int32_t>(header.PackedSize, 0)));
      if (!unpack_codec_) unpack_codec_ = std::make_unique<Lzhuf>();
      LzhufResult result;
      rc = unpack_codec_->LzhufDecode(source, header.UnpackedSize, pieces, result);
      if (rc != 0) SetStatus(rc);
      pieces.crc = result.count_crc16;
    } else {
      SetStatus(kStatusUnknownMethod);
    }
  } catch (const std::bad_alloc&) {
    SetStatus(kStatusNoMemory);
  }
  if (ArchiveStatus == 0 && write_error != 0) SetStatus(write_error);
  if (ArchiveStatus == 0 && pieces.crc != header.Crc16) SetStatus(kStatusBadCrc);
  if (target.IsOpen()) {
    int close_rc = target.Close();
    if (ArchiveStatus == 0 && close_rc != 0) SetStatus(close_rc);
  }
}

void PacketArchive::VerifyItem(const ItemNode& node) {
  std::string text;
  OutputSink caller = std::move(sink_);
  sink_ = [&](const std::uint8_t* data, std::size_t count) {
    text.append(reinterpret_cast<const char*>(data), count);
  };
  ExtractItem(node, "");
  sink_ = std::move(caller);
  if (ArchiveStatus != 0 || node.Header.MethodDigit() != kMethodLzhuf) return;
  std::string stored(static_cast<std::size_t>(node.Header.PackedSize), '\0');
  std::size_t got = 0;
  int rc = file_.Seek(static_cast<std::uint32_t>(node.DataPos));
  if (rc == 0) rc = file_.Read(stored.data(), stored.size(), got);
  if (rc == 0 && got < stored.size()) rc = kStatusReadPastEnd;
  if (rc != 0) {
    SetStatus(rc);
    return;
  }
  MemorySource source(text);
  MemorySink packed;
  LzhufResult result;
  try {
    Lzhuf codec;
    rc = codec.LzhufEncode(source, packed, result);
  } catch (const std::bad_alloc&) {
    rc = kStatusNoMemory;
  }
  if (rc != 0) {
    SetStatus(rc);
  } else if (packed.str() != stored) {
    SetStatus(kStatusBadChecksum);
  }
}

// --- the rewrite frame ---

std::string PacketArchive::RewriteTarget(const std::string& name) {
  const std::string host = platform::HostPath(platform::CutDosPath(name));
  if (platform::KindOf(platform::LiteralPath(host)) != platform::EntryKind::kLink) return host;
  const std::string real = platform::RealHostPath(host);
  return real.empty() ? host : real;  // a link that leads nowhere is replaced itself
}

namespace {
std::string DirectoryOf(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}
}  // namespace

bool PacketArchive::LockPacket(const std::string& name, const std::string& target,
                               platform::FileLock& lock, bool& locked) {
  locked = false;
  platform::LockWait wait;
  if (OnLockWait) wait.notice = [this, &name] { OnLockWait(name); };
  if (LockWaitCancelled) wait.cancelled = LockWaitCancelled;
  switch (lock.Take(target, wait)) {
    case platform::LockResult::kLocked: locked = true; return true;
    case platform::LockResult::kUnsupported:
      if (OnNoLock) OnNoLock(name, platform::HostErrorText(lock.error()));
      return true;
    case platform::LockResult::kCancelled:
      FailedPacket = platform::HostPath(name);
      FailureReason = "the wait for another program that is changing it was ended";
      SetStatus(platform::kDosAccessDenied);
      return false;
    case platform::LockResult::kFailed: break;
  }
  platform::NoteHostError(lock.error());
  FailedPacket = platform::HostPath(name);
  FailureReason = "no file can be made in " + DirectoryOf(target) +
                  (target != FailedPacket ? " (where the link leads)" : "") + ": " +
                  platform::HostErrorText(lock.error());
  SetStatus(platform::DosErrorFromErrno(lock.error(), true));
  return false;
}

void PacketArchive::BeginRewrite() {
  ClosePacket();
  if (name_.empty()) {
    SetStatus(103);
    return;
  }
  auto rw = std::make_unique<Rewrite>();
  rw->packet = name_;
  rw->target = RewriteTarget(name_);
  new_packet_ = false;
  // The lock first (a batch holds it already): from here on no other program
  // changes the packet, so what is read below is what the rename replaces.
  bool locked = false;
  if (!LockPacket(rw->packet, rw->target, rw->lock, locked)) return;
  // Work files of a run that died go now, and only while the lock says that
  // no one else writes them.
  if (locked) platform::RemoveLeftWorkFiles(rw->target);

  // Whether there is a packet is seen under the lock: another program may have
  // made it, or removed it, since the caller looked.
  rw->new_packet =
      platform::KindOf(platform::LiteralPath(rw->target)) == platform::EntryKind::kNone;
  if (!rw->new_packet) {
    // The old packet stays under its name and is read through this handle; the
    // rename leaves the handle on the old file.
    int rc = file_.Open(platform::LiteralPath(rw->target), platform::DosFile::Mode::kReadWrite);
    if (rc != 0) {
      NoteFailure(rw->packet);
      SetStatus(rc);
      return;
    }
    if (!ReadFirstHeaderPos()) {
      file_.Close();
      return;
    }
    // The trailer the new packet keeps unless the caller gives one.
    std::uint16_t status = ArchiveStatus;
    SetStatus(0);
    ReadTrailer(rw->old_trailer);
    SetStatus(status);
  } else {
    first_header_pos_ = 0;
    read_pos_ = 0;
    rw->old_trailer = DefaultTrailer();
  }
  rewrite_ = std::move(rw);

  int rc = platform::MakeWorkFile(rewrite_->target, rewrite_->out, rewrite_->output,
                                  rewrite_->output_removal);
  if (rc != 0) {
    const int error = platform::LastHostError();
    AbandonRewrite();
    FailedPacket = platform::HostPath(name_);
    FailureReason = "no work file can be made in " + DirectoryOf(RewriteTarget(name_)) + ": " +
                    platform::HostErrorText(error);
    SetStatus(rc);
    return;
  }
  // The new packet is the old one's: mode, owner and group.
  if (!rewrite_->new_packet) platform::TakeOwnership(rewrite_->out, rewrite_->target);
  if (platform::LargestFreeBlock() < kRewriteBuffers) {
    AbandonRewrite();
    SetStatus(kStatusNoMemory);
    return;
  }
  try {
    rewrite_->codec = std::make_unique<Lzhuf>();
  } catch (const std::bad_alloc&) {
    AbandonRewrite();
    SetStatus(kStatusNoMemory);
  }
}

int PacketArchive::CommitStaged(Staged& staged) {
  if (staged.output.empty()) return 0;
  const int rc = platform::RenameFile(platform::LiteralPath(staged.output),
                                      platform::LiteralPath(staged.target), staged.replace);
  if (rc != 0) DropStaged(staged);
  staged = Staged{};
  return rc;
}

void PacketArchive::DropStaged(Staged& staged) {
  if (!staged.output.empty()) platform::DeleteFile(platform::LiteralPath(staged.output));
  staged = Staged{};
}

void PacketArchive::AbandonRewrite() {
  if (!rewrite_) return;
  Rewrite& rw = *rewrite_;
  if (rw.out.IsOpen()) rw.out.Close();
  if (!rw.output.empty()) platform::DeleteFile(platform::LiteralPath(rw.output));
  ClosePacket();
  rewrite_.reset();
  next_trailer_.reset();
}

void PacketArchive::FinishRewrite() {
  // Abandoning leaves ArchiveStatus as it is: the failure that stopped the copy.
  if (ArchiveStatus != 0)
    AbandonRewrite();
  else
    CommitRewrite();
}

void PacketArchive::CommitRewrite() {
  if (!rewrite_) return;
  Rewrite& rw = *rewrite_;
  // A packet whose trailer could not count its items is not written.
  if (rw.new_items > kMaxItems) {
    AbandonRewrite();
    SetStatus(kStatusTooManyItems);
    return;
  }
  // EndMarker and trailer, then everything on disk before the new file takes
  // the packet's name.
  PacketTrailer trailer = rw.old_trailer;
  std::uint16_t count =
      static_cast<std::uint16_t>(rw.old_trailer.ItemCount + rw.new_items - rw.old_items);
  if (next_trailer_) {
    trailer = next_trailer_->first;
    count = next_trailer_->second.value_or(static_cast<std::uint16_t>(rw.new_items));
  }
  trailer.Banner.Assign(kTrailerBanner);
  trailer.ItemCount = count;
  std::uint8_t tail[1 + kTrailerSize] = {0};
  EncodeTrailer(trailer, tail + 1);
  int rc = FlushOutput() ? rw.out.Write(tail, sizeof tail) : ArchiveStatus;
  if (rc == 0) rc = rw.out.Truncate();
  if (rc == 0) rc = rw.out.Flush();
  int close_rc = rw.out.Close();
  if (rc == 0) rc = close_rc;
  if (rc == 0 && stage_commit_) {
    // Whole on the disk under its work name; the rename is the caller's.
    staged_.output = std::exchange(rw.output, std::string());
    staged_.target = rw.target;
    staged_.replace = !rw.new_packet;
    staged_.output_removal = std::move(rw.output_removal);
  } else if (rc == 0) {
    rc = platform::RenameFile(platform::LiteralPath(rw.output), platform::LiteralPath(rw.target),
                              !rw.new_packet);
  }
  if (rc != 0) {
    AbandonRewrite();
    SetStatus(rc);
    return;
  }
  // No flush of the directory: whether the rename has reached the disk when
  // the power fails, the packet under its name is whole either way.
  ClosePacket();
  SetStatus(0);
  rewrite_.reset();  // the lock goes with it
  next_trailer_.reset();
}

bool PacketArchive::FlushOutput() {
  Rewrite& rw = *rewrite_;
  std::uint32_t position = rw.copy_from;
  std::uint32_t count = rw.copy_count;
  rw.copy_count = 0;
  int rc = 0;
  // The kernel copies from file to file without the bytes passing through
  // here; where it cannot (the files on different file systems, an old
  // kernel), they are read and written.
  const platform::KernelCopy kernel = platform::CopyInKernel(file_, position, rw.out, count);
  position += static_cast<std::uint32_t>(kernel.copied);
  count -= static_cast<std::uint32_t>(kernel.copied);
  rc = kernel.error;
  if (rc == 0 && count > 0 && !kernel.unavailable)
    rc = kStatusReadPastEnd;  // the work file ends inside an item
  std::vector<std::uint8_t> piece(rc == 0 ? std::min<std::size_t>(count, kCopyPiece) : 0);
  while (rc == 0 && count > 0) {
    std::size_t want = std::min<std::size_t>(count, kCopyPiece);
    std::size_t got = 0;
    rc = ReadAt(position, piece.data(), want, got);
    if (rc == 0 && got < want) rc = kStatusReadPastEnd;
    if (rc == 0) rc = rw.out.Write(piece.data(), got);
    count -= static_cast<std::uint32_t>(got);
    position += static_cast<std::uint32_t>(got);
  }
  if (rc != 0) SetStatus(rc);
  return rc == 0;
}

bool PacketArchive::CopyBytes(std::uint32_t position, std::uint32_t count) {
  Rewrite& rw = *rewrite_;
  if (rw.copy_count > 0 && rw.copy_from + rw.copy_count == position) {
    rw.copy_count += count;
    return true;
  }
  if (!FlushOutput()) return false;
  rw.copy_from = position;
  rw.copy_count = count;
  return true;
}

void PacketArchive::KeepItem(const ItemHeader& header, std::int32_t data_pos) {
  const std::uint32_t size = static_cast<std::uint32_t>(header.DiskSize());
  if (CopyBytes(static_cast<std::uint32_t>(data_pos) - size,
                size + static_cast<std::uint32_t>(header.PackedSize))) {
    ++rewrite_->new_items;
  }
}

// --- packing ---

std::string PacketArchive::StoredNameOf(const std::string& file_name) const {
  std::string name =
      TestOptions(kOptionNameOnly) ? support::PathTail(file_name) : platform::CutDosPath(file_name);
  return name.substr(0, std::min(name.size(), kMaxStoredName));
}

bool PacketArchive::AppendOutput(const std::string& bytes) {
  Rewrite& rw = *rewrite_;
  if (!FlushOutput()) return false;
  int rc = rw.out.Write(bytes.data(), bytes.size());
  if (rc != 0) {
    SetStatus(rc);
    return false;
  }
  ++rw.new_items;
  // A long run of new items goes to the disk as it is written, so that the
  // flush before the rename waits only for the last of it.
  rw.unstarted += bytes.size();
  if (rw.unstarted >= kWriteBackBytes) {
    rw.out.StartWriteBack();
    rw.unstarted = 0;
  }
  return true;
}

void PacketArchive::PackFileBytes(const std::string& file_name, const std::string& stored_name,
                                  ItemHeader& header, std::string& bytes) {
  PackFileBytes(NamedFile{file_name, stored_name}, header, bytes);
}

namespace {

// Opens the file to be packed, unless its bytes are held; its size either way.
int OpenPackSource(const NamedFile& file, platform::DosFile& in, std::uint32_t& size) {
  if (file.bytes != nullptr) {
    size = static_cast<std::uint32_t>(file.bytes->size());
    return 0;
  }
  int rc = in.Open(file.path, platform::DosFile::Mode::kRead);
  if (rc == 0) rc = in.Size(size);
  return rc;
}

// The whole of an open file, from where it stands.
int ReadWholeFile(platform::DosFile& in, std::string& content) {
  FileSource source(in);
  std::uint8_t buffer[kBlock];
  for (;;) {
    std::size_t got = 0;
    int rc = source.Read(buffer, sizeof buffer, got);
    if (rc != 0) return rc;
    content.append(reinterpret_cast<const char*>(buffer), got);
    if (got < sizeof buffer) return 0;
  }
}

}  // namespace

FileStamp LookUpStamp(const std::string& path) {
  const std::vector<platform::DirEntry> entries =
      platform::FindEntries(path, platform::kAttrAny & ~platform::kAttrDirectory);
  if (entries.empty()) return {};
  return {entries.front().date, entries.front().time, entries.front().attributes};
}

namespace {

// The file's own stamp and attributes, as a directory search reports them;
// for bytes just written, those such a file has.
void StampOf(const NamedFile& file, std::uint16_t& date, std::uint16_t& time,
             std::uint8_t& attributes) {
  if (file.bytes != nullptr && !file.stamp_of_path) {
    platform::DosNow(date, time);
    attributes = platform::kAttrArchive;
    return;
  }
  const FileStamp stamp = file.stamp ? *file.stamp : LookUpStamp(file.path);
  date = stamp.date;
  time = stamp.time;
  attributes = stamp.attributes;
}

// The first `size` bytes of the file, as an item stored unpacked holds them.
int CopyUnpacked(const NamedFile& file, platform::DosFile& in, std::uint32_t size,
                 std::string& bytes) {
  if (file.bytes != nullptr) {
    bytes.append(*file.bytes, 0, size);
    return 0;
  }
  int rc = in.Seek(0);
  std::uint8_t buffer[kBlock];
  for (std::uint32_t left = size; rc == 0 && left > 0;) {
    std::size_t got = 0;
    rc = in.Read(buffer, std::min<std::size_t>(left, kBlock), got);
    if (rc == 0 && got == 0) rc = kStatusReadPastEnd;
    bytes.append(reinterpret_cast<const char*>(buffer), got);
    left -= static_cast<std::uint32_t>(got);
  }
  return rc;
}

}  // namespace

// A file's text in packed form, from the pack-ahead or from the codec.
struct PacketArchive::PackedText {
  std::uint32_t size = 0;    // the unpacked size
  std::uint32_t packed = 0;  // the packed size
  std::uint16_t crc = 0;
  bool from_ahead = false;
  std::string ahead;  // the packed bytes when from_ahead
  MemorySink sink;    // else
};

int PacketArchive::PackText(const NamedFile& file, platform::DosFile& in, PackedText& text) {
  if (text.size == 0) return 0;
  int rc = 0;
  if (ahead_ != nullptr && ahead_->Running()) {
    // The whole file, to find it among the texts packed ahead.
    std::string content;
    if (file.bytes == nullptr) rc = ReadWholeFile(in, content);
    if (rc != 0) return rc;
    const std::string& held = file.bytes != nullptr ? *file.bytes : content;
    text.from_ahead = ahead_->Packed(held, text.ahead, text.crc);
    if (text.from_ahead) {
      text.packed = static_cast<std::uint32_t>(text.ahead.size());
      text.size = static_cast<std::uint32_t>(held.size());
      return 0;
    }
    if (file.bytes == nullptr) rc = in.Seek(0);
    if (rc != 0) return rc;
  }
  FileSource file_source(in);
  MemorySource memory_source(file.bytes != nullptr ? *file.bytes : std::string_view());
  ByteSource& source =
      file.bytes != nullptr ? static_cast<ByteSource&>(memory_source) : file_source;
  LzhufResult result;
  try {
    Lzhuf* codec = rewrite_ && rewrite_->codec ? rewrite_->codec.get() : nullptr;
    if (codec == nullptr) {
      if (!pack_codec_) pack_codec_ = std::make_unique<Lzhuf>();
      codec = pack_codec_.get();
    }
    rc = codec->LzhufEncode(source, text.sink, result);
  } catch (const std::bad_alloc&) {
    rc = kStatusNoMemory;
  }
  if (rc != 0) return rc;
  text.packed = result.packed_size;
  text.crc = result.crc16;
  text.size = result.unpacked_size;  // what was read, should the file have changed meanwhile
  return 0;
}

void PacketArchive::FillPackedHeader(const NamedFile& file, const std::string& name,
                                     const PackedText& text, ItemHeader& header) const {
  std::uint16_t date = 0, time = 0;
  std::uint8_t attributes = 0;
  StampOf(file, date, time, attributes);
  header.HeaderLength = static_cast<std::uint8_t>(kHeaderFixedBytes + name.size());
  header.SetMethod(kMethodLzhuf);
  header.PackedSize = static_cast<std::int32_t>(text.packed);
  header.UnpackedSize = static_cast<std::int32_t>(text.size);
  header.FileTime = time;
  header.FileDate = date;
  header.StoredName.Assign(name);
  if (filler_) {
    filler_(header);
  } else {
    header.Attributes = attributes;
    header.Level = 0;
    header.Keywords.Assign("");
    header.From.Assign("");
    header.Subject.Assign("");
    header.PacketName.Assign("");
    header.Key = 0;
  }
  header.Crc16 = text.crc;
}

void PacketArchive::PackFileBytes(const NamedFile& file, ItemHeader& header, std::string& bytes) {
  bytes.clear();
  // A longer name would not fit the header's length byte; callers that
  // take names from the user refuse them before.
  const std::string name = file.stored.substr(0, std::min(file.stored.size(), kMaxStoredName));
  const std::size_t header_size = kHeaderOverhead + name.size();
  platform::DosFile in;
  PackedText text;
  int rc = OpenPackSource(file, in, text.size);
  if (rc == 0) rc = PackText(file, in, text);
  if (rc == 0) {
    FillPackedHeader(file, name, text, header);
    // Room for the header first; it is written once the item is whole.
    bytes.reserve(header_size + std::min(text.packed, text.size));
    bytes.resize(header_size);
    // Stored when packing does not pay, and for an empty file.
    if (text.packed > text.size) {
      rc = CopyUnpacked(file, in, text.size, bytes);
    } else if (text.from_ahead) {
      bytes.append(text.ahead);
    } else {
      bytes.append(reinterpret_cast<const char*>(text.sink.bytes().data()),
                   text.sink.bytes().size());
    }
  }
  if (rc != 0) {
    bytes.clear();
    SetStatus(rc);
    return;
  }
  if (text.packed > text.size) {
    header.PackedSize = static_cast<std::int32_t>(text.size);
    header.SetMethod(kMethodStored);
  }
  if (text.size == 0) {
    header.SetMethod(kMethodStored);
    header.PackedSize = 0;
  }
  header.HeaderChecksum = HeaderChecksum(header);
  bytes.replace(0, header_size, EncodeHeader(header));
  if (in.IsOpen()) in.Close();
}

void PacketArchive::MergeFiles(
    const NamedFileList& files, const std::vector<const ItemHeader*>& items,
    const std::function<void(std::size_t item)>& keep,
    const std::function<void(const NamedFile& file, ItemHeader& header)>& pack) {
  // Each file goes in under the name it is stored by. A file named like an
  // item takes that item's place, wherever it stands; the others go in
  // stored-name order among the items.
  ReplacedNames.clear();
  std::vector<std::string_view> item_names;
  item_names.reserve(items.size());
  for (const ItemHeader* item : items) item_names.push_back(item->StoredName.View());
  if (!std::is_sorted(item_names.begin(), item_names.end()))
    std::sort(item_names.begin(), item_names.end());
  std::vector<NamedFile> ordered;
  std::map<std::string, NamedFile, std::less<>> replacing;
  for (const NamedFile& p : files) {
    if (std::binary_search(item_names.begin(), item_names.end(), std::string_view(p.stored)) &&
        replacing.count(p.stored) == 0) {
      replacing.emplace(p.stored, p);
    } else {
      ordered.push_back(p);
    }
  }

  auto next = ordered.begin();
  NameKeyParts next_key = next != ordered.end() ? NameKey(next->stored) : NameKeyParts{};
  ItemHeader header;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemHeader& item = *items[i];
    const std::string_view name = item.StoredName.View();
    const NameKeyParts key = next != ordered.end() ? NameKey(name) : next_key;
    while (ArchiveStatus == 0 && next != ordered.end() && next_key <= key) {
      header = item;
      pack(*next, header);
      if (++next != ordered.end()) next_key = NameKey(next->stored);
    }
    if (ArchiveStatus != 0) return;
    if (auto r = replacing.find(name); r != replacing.end()) {
      header = item;
      pack(r->second, header);
      ReplacedNames.push_back(r->first);
      replacing.erase(r);
    } else {
      keep(i);
    }
    if (ArchiveStatus != 0) return;
  }
  for (; ArchiveStatus == 0 && next != ordered.end(); ++next) pack(*next, header);
}

void PacketArchive::AddFiles(const MaskList& masks) {
  SetStatus(0);
  if (batch_ == nullptr) BeginRewrite();
  if (ArchiveStatus != 0) return;

  MaskList files;
  int rc = ExpandMasks(masks, files);
  if (rc != 0) {
    if (batch_ != nullptr) ClosePacket();
    AbandonRewrite();
    SetStatus(rc);
    return;
  }
  SortMasks(files);
  // Work files are never packed.
  NamedFileList list;
  for (const FileMask& file : files) {
    const std::string full = MaskFileName(file);
    if (platform::IsWorkFileOf(support::PathTail(platform::HostPath(name_)),
                               support::PathTail(platform::HostPath(full))))
      continue;
    list.push_back({full, StoredNameOf(full)});
  }
  if (batch_ != nullptr)
    AddFilesHeld(list);
  else
    MergeFiles(list);
}

void PacketArchive::AddFileList(const NamedFileList& files) {
  SetStatus(0);
  if (batch_ != nullptr) {
    AddFilesHeld(files);
    return;
  }
  BeginRewrite();
  if (ArchiveStatus != 0) return;
  MergeFiles(files);
}

void PacketArchive::MergeFiles(const NamedFileList& files) {
  std::vector<HeldItem> items;
  if (file_.IsOpen()) {
    if (!ReadItems(items, rewrite_->old_trailer.ItemCount)) {
      std::uint16_t code = ArchiveStatus;
      AbandonRewrite();
      SetStatus(code);
      return;
    }
    rewrite_->old_items = static_cast<int>(items.size());
  }
  std::vector<const ItemHeader*> headers;
  for (const HeldItem& item : items) headers.push_back(&item.header);
  MergeFiles(
      files, headers,
      // Its header was read and checked by the walk above.
      [&](std::size_t i) { KeepItem(items[i].header, items[i].data_pos); },
      [&](const NamedFile& file, ItemHeader& header) {
        std::string bytes;
        PackFileBytes(file, header, bytes);
        if (ArchiveStatus == 0) AppendOutput(bytes);
      });
  FinishRewrite();
}

bool PacketArchive::ReadItems(std::vector<HeldItem>& items, std::size_t expected) {
  items.clear();
  // Room for the items the trailer counts, so that the walk does not move
  // every header read so far each time the list grows.
  try {
    items.reserve(std::min<std::size_t>(expected, 65535));
  } catch (const std::bad_alloc&) {
    // Taken a piece at a time below.
  }
  if (open_directory_ != nullptr) {
    // The headers read ahead from this very file, as the walk below reads them.
    try {
      for (const DirectoryAhead::Item& ahead : open_directory_->items) {
        HeldItem& item = items.emplace_back();
        item.header = ahead.header;
        item.data_pos = ahead.data_pos;
      }
    } catch (const std::bad_alloc&) {
      SetStatus(kStatusNoMemory);
      return false;
    }
    read_pos_ = open_directory_->end_pos;
    return true;
  }
  read_pos_ = first_header_pos_;
  HeldItem item;
  while (ReadItemHeader(item.header, item.data_pos)) {
    try {
      items.push_back(item);
    } catch (const std::bad_alloc&) {
      SetStatus(kStatusNoMemory);
      return false;
    }
  }
  if (ArchiveStatus != 0) {
    if (ArchiveStatus != kStatusNoMemory) SetStatus(kStatusBadFormat);
    return false;
  }
  return true;
}

void PacketArchive::AddFile(const std::string& file_name) {
  MaskList masks;
  if (!AddMask(file_name, masks, true)) {
    SetStatus(kStatusNoMemory);
    return;
  }
  AddFiles(masks);
}

void PacketArchive::DeleteItems(const MaskList& masks) {
  SetStatus(0);
  if (batch_ != nullptr) {
    DeleteItemsHeld(masks);
    return;
  }
  // The items to remove are read under the lock, from the packet the
  // rewrite copies.
  BeginRewrite();
  if (ArchiveStatus != 0) return;
  if (rewrite_->new_packet) {
    AbandonRewrite();  // another program removed the packet meanwhile
    SetStatus(platform::kDosFileNotFound);
    return;
  }
  ItemList selected;
  ReadDirectory(selected, masks);
  SetStatus(0);
  read_pos_ = first_header_pos_;
  auto next = selected.Nodes.begin();
  ItemHeader header;
  std::int32_t position = 0;
  while (ReadItemHeader(header, position)) {
    ++rewrite_->old_items;
    if (next != selected.Nodes.end() &&
        header.StoredName.Text() == next->Header.StoredName.Text()) {
      ++next;
      continue;
    }
    KeepItem(header, position);
    if (ArchiveStatus != 0) break;
  }
  if (ArchiveStatus == 0 && rewrite_->new_items == 0) {
    // Nothing stays: the packet goes in one step, as a packet without items
    // could not be opened again. Until then it is whole under its name.
    // The lock is held until the packet has gone.
    Rewrite& rw = *rewrite_;
    rw.out.Close();
    platform::DeleteFile(platform::LiteralPath(rw.output));
    ClosePacket();
    SetStatus(platform::DeleteFile(platform::LiteralPath(rw.target)));
    rewrite_.reset();
    next_trailer_.reset();
    return;
  }
  FinishRewrite();
}

void PacketArchive::DeleteItem(const ItemNode& node) {
  SetStatus(0);
  if (batch_ != nullptr) {
    DeleteItemHeld(node);
    return;
  }
  BeginRewrite();
  if (ArchiveStatus != 0) return;
  read_pos_ = first_header_pos_;
  bool removed = false;
  ItemHeader header;
  std::int32_t position = 0;
  while (ReadItemHeader(header, position)) {
    ++rewrite_->old_items;
    if (!removed && position == node.DataPos && header.Key == node.Header.Key &&
        header.StoredName.Text() == node.Header.StoredName.Text()) {
      removed = true;
      continue;
    }
    KeepItem(header, position);
    if (ArchiveStatus != 0) break;
  }
  // The packet changed since its directory was read: nothing is removed.
  if (ArchiveStatus == 0 && !removed) SetStatus(kStatusNoFiles);
  FinishRewrite();
}

}  // namespace tavo::archive
