// The packet archive: one packet file open at a time, the result of the last
// operation in ArchiveStatus, and the operations that read a packet's
// directory and trailer, unpack items, and add and delete items.
//
// ArchiveStatus: 0 success, 1 to 999 operating-system and input/output codes
// (DOS numbering), 9900 to 9999 packet codes; a code plus 10000 reads like the
// code. Operations never stop the program; callers decide.
//
// Rewrites. Adding and deleting never edit a packet in place. The new packet
// is written to a work file of its own beside the packet (platform/work_file.h)
// while the packet stays under its name; the new file gets its EndMarker and
// trailer, is flushed to disk and only then renamed over the packet, so that
// at every instant the packet is complete under its own name, either as it
// was or as it becomes. A packet reached through a symbolic link is rewritten
// where the link leads, keeping its mode, owner and group.
//
// Writers take turns: a rewrite holds the packet's lock (platform/file_lock.h)
// from the read of its directory to the rename, so it always builds on the
// packet as the last writer left it; in a batch the lock is held from the
// packet's first open for writing until its commit. Work files left by a
// process that died are removed by the next rewrite of the same packet, under
// the lock. Readers take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/directory_ahead.h"
#include "archive/file_mask.h"
#include "archive/item_header.h"
#include "archive/item_node.h"
#include "archive/packet_batch.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/end_signals.h"
#include "platform/file_lock.h"
#include "platform/status_codes.h"

namespace tavo::archive {

class Lzhuf;

// Packet codes (platform/status_codes.h names them for the layers above).
using platform::kStatusBadChecksum;
using platform::kStatusBadCrc;
using platform::kStatusBadFormat;
using platform::kStatusBadSize;
using platform::kStatusCancelled;
using platform::kStatusNoFiles;
using platform::kStatusNoMemory;
using platform::kStatusNotPacket;
using platform::kStatusTooManyItems;
using platform::kStatusUnknownMethod;
inline constexpr std::uint16_t kStatusReadPastEnd = platform::kDosReadPastEnd;
inline constexpr std::uint16_t kStatusDiskFull = platform::kDosDiskFull;
// A packet holds at most as many items as its trailer's 16-bit count can say:
// a rewrite that would leave more fails with kStatusTooManyItems.
inline constexpr int kMaxItems = 65535;

// The fatal text for a packet that exists but cannot be opened.
inline constexpr const char* kCheckPackText = "Error Check TAVO pack";

// Option bits of SetOptions.
inline constexpr std::uint16_t kOptionNameOnly = 8;  // store packed files without directory

// How far into a file the first header is looked for.
inline constexpr std::size_t kHeaderScanBytes = 2048;

// A file's stamp and attributes, as a directory search reports them.
struct FileStamp {
  std::uint16_t date = 0, time = 0;
  std::uint8_t attributes = 0;
};
// The stamp and attributes of the file at `path` (as the file services take
// it); all 0 when the search finds none.
FileStamp LookUpStamp(const std::string& path);

// A file to pack and the name it is stored under.
struct NamedFile {
  std::string path;    // as the file services take it (a DOS or a literal host path)
  std::string stored;  // at most kMaxStoredName characters
  // The file's bytes, when the caller has just written them: they are packed
  // from here, and the file is not read or looked up again (the new item's
  // stamp is then the time of the add, its attributes the archive bit, as a
  // file written just now has them, unless the header filler sets them).
  const std::string* bytes = nullptr;
  // With `bytes`: the caller read them from the file at `path` (which may be
  // a pipe and cannot be read again); the stamp and attributes are still
  // that file's, as a directory search reports them.
  bool stamp_of_path = false;
  // With stamp_of_path: the file's LookUpStamp when its bytes were read, so
  // that the rewrite does not look the file up again.
  std::optional<FileStamp> stamp = std::nullopt;
};
using NamedFileList = std::vector<NamedFile>;

// Receives each piece of unpacked data, in order.
using OutputSink = std::function<void(const std::uint8_t* data, std::size_t count)>;
// Sets the descriptive fields of each newly packed item's header.
using HeaderFiller = std::function<void(ItemHeader& header)>;

// True when the item's packed bytes can give the UnpackedSize its header
// claims: no more than its stored bytes for "-tv0-", no more than the codec's
// bound for "-tv1-" (items of other methods are not unpacked at all). An item
// that claims more is damaged (kStatusBadSize) and is refused before anything
// is read or held for it.
bool ClaimedSizeFits(const ItemHeader& header);

class DirectoryAhead;
class PackAhead;

class PacketArchive {
 public:
  PacketArchive();
  ~PacketArchive();
  PacketArchive(const PacketArchive&) = delete;
  PacketArchive& operator=(const PacketArchive&) = delete;

  // The result of the last operation; set through SetStatus only.
  std::uint16_t ArchiveStatus = 0;
  void SetStatus(int code) { ArchiveStatus = static_cast<std::uint16_t>(code); }

  // The packet that the last failed open (OpenPacket, HasMethodMark) or
  // failed start of a rewrite concerned, as a host path, and the host's
  // reason ("Read-only file system"); both empty once a packet opens again.
  // A report that outlives the screen names them.
  std::string FailedPacket;
  std::string FailureReason;

  // The stored names of the items the last merge of files replaced, as the
  // packet read under its lock held them: what a caller reports as replaced.
  std::vector<std::string> ReplacedNames;

  // Called by HasMethodMark with kCheckPackText when the file cannot
  // be opened; the installer ends the program there. Unset, or when it
  // returns, HasMethodMark answers false.
  std::function<void(const std::string& text)> FatalHandler;

  // Called when a rewrite has waited kLockNoticeMs for the lock of the packet
  // (its name as given) that another program holds; the wait goes on.
  std::function<void(const std::string& packet)> OnLockWait;
  // Asked while a rewrite waits for a lock: true ends the wait, and the
  // rewrite fails (status 5) with nothing changed.
  std::function<bool()> LockWaitCancelled;
  // Called when the packet's file system has no locks: the rewrite goes on
  // unlocked, and a change another program makes at the same time may be
  // undone by this one.
  std::function<void(const std::string& packet, const std::string& reason)> OnNoLock;

  // --- the open packet ---

  // Opens the packet (closing any other) and finds its first header among its
  // first 2048 bytes. Status 0, an operating-system code, or 9965. A packet
  // opened for reading only can be read, listed and unpacked (a read-only file
  // too), but WriteTrailer on it fails.
  void OpenPacket(const std::string& name,
                  platform::DosFile::Mode mode = platform::DosFile::Mode::kReadWrite);
  void ClosePacket();
  // Makes `name` the packet the next AddFile or AddFiles creates; it must not
  // exist yet (the add fails with 5 when it appears meanwhile).
  void StartNewPacket(const std::string& name);
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& PacketName() const { return name_; }
  std::int32_t FirstHeaderPos() const { return first_header_pos_; }
  // Size of the open packet file.
  int PacketSize(std::uint32_t& size) const { return file_.Size(size); }
  // The stamp of the open packet file (false when none is open): a reader
  // that keeps a directory compares it before it uses an offset from there.
  bool PacketStamp(platform::DosFile::Stamp& stamp) const { return file_.GetStamp(stamp); }

  // Reads the header at the read position, gives the offset of the item's
  // packed data and moves the read position past the item. False at the
  // EndMarker (status unchanged at 0) and on any error (status set).
  bool ReadItemHeader(ItemHeader& header, std::int32_t& position);
  // The position of the next header to read.
  std::int32_t ReadPosition() const { return read_pos_; }

  // Appends a node per item whose StoredName matches the masks, in file
  // order. Expects an open packet and an empty list. 19906 when none matched.
  void ReadDirectory(ItemList& list, const MaskList& masks);
  // The same, each node inserted at its place in `order`.
  void ReadDirectorySorted(ItemList& list, const MaskList& masks, std::uint8_t order);

  // The trailer of the open packet, or the default trailer (status 9965 when
  // the banner lacks the maker word).
  void ReadTrailer(PacketTrailer& trailer);
  // Writes the trailer (banner and count set here) behind the EndMarker of
  // the open packet and cuts the file there.
  void WriteTrailer(PacketTrailer& trailer, std::uint16_t count);

  // True when the file starts like a packet ("-tv" at bytes 2 to 4).
  bool HasMethodMark(const std::string& name);

  // --- unpacking, adding and deleting ---

  void SetOutputSink(OutputSink sink) { sink_ = std::move(sink); }
  void SetHeaderFiller(HeaderFiller filler) { filler_ = std::move(filler); }
  void SetOptions(std::uint16_t bits) { options_ |= bits; }
  bool TestOptions(std::uint16_t bits) const { return (options_ & bits) == bits; }

  // The trailer the next rewrite commits into the new packet (its banner is
  // set there), with this count, or without a count the number of items the
  // new packet holds. Without it, a rewrite keeps the old packet's trailer
  // (the default one when it has none) and moves its count by the items added
  // and removed, which is what a caller's WriteTrailer afterwards writes too.
  void SetRewriteTrailer(const PacketTrailer& trailer,
                         std::optional<std::uint16_t> count = std::nullopt);

  // Unpacks the node's item from the open packet to the output sink, or,
  // without a sink, into the file `output_name`. 19960, 19962, 100 or an
  // operating-system code on failure.
  void ExtractItem(const ItemNode& node, const std::string& output_name);
  // ExtractItem with the sink's bytes kept and, for an LZHUF item, packed
  // again: this system's encoder gives every text exactly one packed form, so
  // packed bytes that differ from it (such as a flipped bit among the unused
  // bits of the last byte, which unpacking never sees) are damage: 9915.
  void VerifyItem(const ItemNode& node);
  // Packs one file (wildcards allowed) into the open packet.
  void AddFile(const std::string& file_name);
  // Packs every file the masks name into the open packet, in stored-name
  // order among its items; a file named like an item replaces it in place.
  void AddFiles(const MaskList& masks);
  // The same for files named one by one, each under its own stored name:
  // the list is packed in its order, each file before the first item whose
  // stored name orders after its own (so a list in stored-name order goes in
  // in that order). Nothing is looked up by pattern.
  void AddFileList(const NamedFileList& files);
  // Removes every item whose StoredName matches the masks. When no item
  // stays, the packet file is removed instead (a packet without items cannot
  // be opened again): until that instant it is whole under its name.
  void DeleteItems(const MaskList& masks);
  // Removes the one item the node describes (read from this packet's
  // directory): the item at its place with its stored name and key, and no
  // other. 19906 when the packet no longer holds it there.
  void DeleteItem(const ItemNode& node);
  // After AddFile, AddFiles and DeleteItems no packet is open.

  // The rewrite frame of the three operations above.
  void BeginRewrite();
  void CommitRewrite();
  void AbandonRewrite();
  // Commits the rewrite when ArchiveStatus is 0, else abandons it.
  void FinishRewrite();
  // The stored name of a packed file: without its directory under
  // kOptionNameOnly, else the whole name; at most kMaxStoredName characters.
  std::string StoredNameOf(const std::string& file_name) const;
  // Packs a file as a new item into `bytes`: its header, then its packed
  // bytes, as the output file receives them.
  void PackFileBytes(const std::string& file_name, const std::string& stored_name,
                     ItemHeader& header, std::string& bytes);
  // The same for a file whose bytes the caller holds (see NamedFile::bytes).
  void PackFileBytes(const NamedFile& file, ItemHeader& header, std::string& bytes);

  // The batch (packet_batch.h) that holds the changes of AddFiles,
  // AddFileList, DeleteItems, DeleteItem and WriteTrailer instead of
  // rewriting the packet, and answers the reads of a packet it holds. The
  // owner keeps it until it hands nullptr here (PacketBatch::End does).
  void SetBatch(PacketBatch* batch);
  bool Batching() const { return batch_ != nullptr; }
  PacketBatch* Batch() const { return batch_; }
  // True when changes are held for the packet that `name` (as given before)
  // named: its state is known here, so it need not be looked for, tested or
  // read on disk. OpenPacket of it opens no file (IsOpen stays false): its
  // directory and trailer come from the held state, and changes go there.
  bool HoldsPacket(const std::string& name) const {
    return batch_ != nullptr && batch_->Holds(name);
  }
  // For an open packet whose changes are held: calls `visit` with the header
  // of each item of its directory, in file order (what ReadDirectory without
  // masks lists, without copying it into a list), and answers true. False,
  // with nothing called, for any other packet.
  bool ForEachHeldHeader(const std::function<void(const ItemHeader& header)>& visit);

  // The texts packed ahead (packet_ahead.h) that the packing of a file asks
  // first: a file whose bytes equal one of them takes its packed form
  // instead of being packed again. The owner keeps it running until it hands
  // nullptr here.
  void SetPackAhead(PackAhead* ahead) { ahead_ = ahead; }

  // The directories read ahead (directory_ahead.h) that a packet opened in a
  // batch takes in place of walking its headers, when the open file is the
  // one they were read from, unchanged (under the lock, for a packet opened
  // for writing). The owner keeps it until it hands nullptr here.
  void SetDirectoryAhead(DirectoryAhead* ahead) { directories_ = ahead; }

  // The host file a rewrite of the packet `name` changes: where a symbolic
  // link leads, else the name's own host path.
  static std::string RewriteTarget(const std::string& name);

 private:
  // Sets the status unless an earlier failure of this operation set it.
  void SetError(int code);
  // Notes the packet `name` and the host's reason for the failure just seen.
  void NoteFailure(const std::string& name);
  bool ReadFirstHeaderPos();
  void ReadDirectoryInto(ItemList& list, const MaskList& masks, std::optional<std::uint8_t> order);
  // The rest of AddFiles and AddFileList once the rewrite has begun: the
  // files merged with the items, then the rewrite finished.
  void MergeFiles(const NamedFileList& files);
  // Merges files into the items as AddFiles places them: `keep` for an item
  // that stays, `pack` for a file with the header record it starts from.
  // Stops at the first non-zero ArchiveStatus.
  void MergeFiles(const NamedFileList& files, const std::vector<const ItemHeader*>& items,
                  const std::function<void(std::size_t item)>& keep,
                  const std::function<void(const NamedFile& file, ItemHeader& header)>& pack);
  // Writes the copy still pending (see CopyBytes) to the output file.
  bool FlushOutput();
  // Appends bytes of the work file to the output; runs side by side are
  // copied in one piece when the output is next flushed.
  bool CopyBytes(std::uint32_t position, std::uint32_t count);
  // Writes bytes at the end of the output (after the copy still pending).
  bool AppendOutput(const std::string& bytes);
  // CopyBytes of an item (header and packed data) whose header was read.
  void KeepItem(const ItemHeader& header, std::int32_t data_pos);
  // Reads of the open packet go through one block read ahead, so that a walk
  // over its headers and a copy of its items take few system calls.
  int ReadAt(std::uint32_t position, void* buffer, std::size_t count, std::size_t& got);
  void DropCache() { cache_len_ = 0; }

  friend class PacketBatch;  // writes the held packets, sets the status
  using HeldItem = PacketBatch::Item;
  using HeldPacket = PacketBatch::Packet;
  // The held packet of the open packet, made from it when `create`.
  HeldPacket* HeldOpen(bool create);
  // The held packet a change goes to; none when it could not be made.
  HeldPacket* HeldForChange();
  void AddFilesHeld(const NamedFileList& files);
  void DeleteItemsHeld(const MaskList& masks);
  void DeleteItemHeld(const ItemNode& node);
  // The trailer a held packet has after a change from `old_count` items.
  void SettleHeldTrailer(HeldPacket& held, std::size_t old_count);
  // Rewrites the packet with its held changes.
  void WriteHeld(const HeldPacket& held);
  // A rewrite written and flushed under its work name, whose rename waits
  // (see PacketBatch::HoldBackUnshown); empty when the rewrite failed.
  struct Staged {
    std::string output;  // the work file
    std::string target;  // the file it replaces
    bool replace = false;
    platform::RemovalOnSignal output_removal;
  };
  // While set, a rewrite that succeeds stops before its rename: TakeStaged
  // then gives what the rename needs.
  bool stage_commit_ = false;
  Staged staged_;
  Staged TakeStaged() { return std::exchange(staged_, Staged{}); }
  // The rename (0 or the DOS code; the work file goes on failure), or the
  // work file removed.
  static int CommitStaged(Staged& staged);
  static void DropStaged(Staged& staged);
  // The items of the open packet, in file order, with their headers checked.
  // `expected`: how many the trailer counts (room is made for them).
  bool ReadItems(std::vector<HeldItem>& items, std::size_t expected = 0);

  platform::DosFile file_;  // the open packet (during a rewrite: the work file)
  std::string name_;
  std::int32_t first_header_pos_ = 0;
  std::int32_t read_pos_ = 0;
  bool new_packet_ = false;
  // The read-ahead block, taken without clearing it (only the bytes read
  // into it are used): a small packet then touches one page of it, not 16.
  std::unique_ptr<std::uint8_t[]> cache_;
  std::uint32_t cache_pos_ = 0;
  std::size_t cache_len_ = 0;

  OutputSink sink_;
  HeaderFiller filler_;
  std::uint16_t options_ = 0;

  // Rewrite state.
  struct Rewrite;
  std::unique_ptr<Rewrite> rewrite_;
  std::optional<std::pair<PacketTrailer, std::optional<std::uint16_t>>> next_trailer_;

  // Batch state: see SetBatch; the open packet's key there.
  PacketBatch* batch_ = nullptr;
  std::string open_key_;
  // Takes the lock of the packet `name` for a rewrite or a batch; false (with
  // the status and the failure noted) when the rewrite cannot go on.
  bool LockPacket(const std::string& name, const std::string& target, platform::FileLock& lock,
                  bool& locked);
  // The codec of packing outside a rewrite, and that of unpacking, kept
  // from item to item.
  std::unique_ptr<Lzhuf> pack_codec_;
  std::unique_ptr<Lzhuf> unpack_codec_;
  class PacketSource;  // the packed bytes of an item, through ReadAt
  // The steps of PackFileBytes: the file's text packed, then the header of
  // its item.
  struct PackedText;
  int PackText(const NamedFile& file, platform::DosFile& in, PackedText& text);
  void FillPackedHeader(const NamedFile& file, const std::string& name, const PackedText& text,
                        ItemHeader& header) const;
  PackAhead* ahead_ = nullptr;             // see SetPackAhead
  DirectoryAhead* directories_ = nullptr;  // see SetDirectoryAhead
  // The directory read ahead that the open packet file still matches.
  const DirectoryAhead::Directory* open_directory_ = nullptr;
};

}  // namespace tavo::archive
