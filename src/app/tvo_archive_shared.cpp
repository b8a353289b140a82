// What the packet commands of tvo share (tvo_archive_shared.h).
#include "app/tvo_archive_shared.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "archive/crc.h"
#include "archive/item_header.h"
#include "errors/status_text.h"
#include "installer/snippet_merge.h"
#include "platform/host_drive.h"

namespace tavo::app {

using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using Mode = platform::DosFile::Mode;

// The packet commands open an archive through OpenArg or LoadPacket, turn the user's masks into
// code page 437 with ParseMasks, and pick items with Matching, Unmatched or NumberedItem. Archive
// calls report through ArchiveStatus, where 0 means success, so it is tested right after each one.
// A failed open or directory read is shown here under the operand as the user typed it, and the
// caller gets only false. Matching and NumberedItem hand out pointers into the caller's ItemList,
// which must outlive them unchanged.
int Failed(const std::string& name, const std::string& text) {
  Fail(name, text);
  return 1;
}

bool Exists(const std::string& path) {
  std::uint8_t attributes = 0;
  return platform::GetAttributes(path, attributes);
}

std::string KeyText(std::uint32_t key) {
  char text[16];
  // Padded with zeros to a fixed width: 0x1A2B becomes 00001A2B.
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

// Set this up before the rewrite starts. Both callbacks hold their own copy of `arg`, so they stay
// valid after the caller's string is gone.
void WatchLock(PacketArchive& archive, const std::string& arg) {
  archive.OnLockWait = [arg](const std::string&) {
    // Buffered output goes out first, so that the notice does not overtake lines printed earlier.
    std::fflush(stdout);
    std::fprintf(stderr, "tvo: waiting for another program that is changing %s\n", arg.c_str());
  };
  archive.OnNoLock = [arg](const std::string&, const std::string& reason) {
    Warn(arg, "cannot be locked (" + reason +
                  "): a change another program makes to it at the same time may be lost");
  };
}

std::string RewriteFailure(const PacketArchive& archive) {
  std::string text = errors::StatusText(archive.ArchiveStatus);
  if (!archive.FailureReason.empty()) text += " (" + archive.FailureReason + ")";
  return text;
}

bool OpenArg(PacketArchive& archive, const std::string& arg, Mode mode) {
  const std::string path = OperandPath(arg);
  archive.OpenPacket(path, mode);
  if (archive.ArchiveStatus == 0) return true;
  Fail(arg, OperandErrorText(path, archive.ArchiveStatus));
  return false;
}

bool LoadPacket(PacketArchive& archive, const std::string& arg, ItemList& items, Mode mode) {
  if (!OpenArg(archive, arg, mode)) return false;
  archive.ReadDirectory(items, {});
  if (archive.ArchiveStatus != 0) {
    Fail(arg, errors::StatusText(archive.ArchiveStatus));
    return false;
  }
  return true;
}

// Compares the file's size with `next`, where the header after the last item read should start.
// With DataPos 100 and PackedSize 50, `next` is 150: a size of 120 gives "20 of its 50 bytes are
// there", and a size of 150 means the file ends right behind the item.
std::string CutShortText(const PacketArchive& archive, const std::string& path,
                         const ItemList& items, std::uint16_t status) {
  const std::int64_t size = platform::FileSize(path);
  const int n = static_cast<int>(items.Nodes.size());
  // An empty list has no back(), hence the first header's position. The sum is made in 64 bits so
  // that it cannot wrap.
  const std::int64_t next =
      n == 0 ? archive.FirstHeaderPos()
             : std::int64_t{items.Nodes.back().DataPos} + items.Nodes.back().Header.PackedSize;
  if (size < 0 || status == 0 || status == archive::kStatusNotPacket) return {};
  if (n > 0 && next > size) {
    return "cut short: the file ends inside the packed data of item " + std::to_string(n) + " (" +
           std::to_string(size - items.Nodes.back().DataPos) + " of its " +
           std::to_string(items.Nodes.back().Header.PackedSize) + " bytes are there)";
  }
  // Without items an equal size falls through to the next test, which names the header of item 1.
  if (next == size && n > 0) {
    return "cut short: the file ends behind item " + std::to_string(n) +
           ", where the EndMarker and the trailer belong";
  }
  if (status == archive::kStatusReadPastEnd ||
      size - next < static_cast<std::int64_t>(archive::kHeaderOverhead)) {
    return "cut short: the file ends inside the header of item " + std::to_string(n + 1);
  }
  return {};
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  // The space depends on the text so far, so empty words at the front add none.
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Masks are appended, and those added before a refused text stay in the list.
bool ParseMasks(const HostText& host, const std::vector<std::string>& texts, MaskList& masks) {
  for (const std::string& text : texts) {
    std::string cp437;
    if (!host.ToCp437(text, text, cp437)) return false;
    archive::AddNameMask(cp437, masks);
  }
  return true;
}

// `masks` and `texts` must run in parallel, since texts[i] is reported for masks[i].
std::vector<std::string> Unmatched(const ItemList& all, const MaskList& masks,
                                   const std::vector<std::string>& texts) {
  std::vector<std::string> none;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    // A list of one, so that a match by another mask cannot hide this one's failure.
    const MaskList one{masks[i]};
    const bool any = std::any_of(all.Nodes.begin(), all.Nodes.end(), [&](const ItemNode& node) {
      return archive::MatchAnyMask(node.Header.StoredName.Text(), one);
    });
    if (!any) none.push_back(texts[i]);
  }
  return none;
}

std::vector<const ItemNode*> Matching(const ItemList& all, const MaskList& masks) {
  std::vector<const ItemNode*> out;
  for (const ItemNode& node : all.Nodes) {
    // One test against the whole list, so an item named by several masks is listed once.
    if (archive::MatchAnyMask(node.Header.StoredName.Text(), masks)) out.push_back(&node);
  }
  return out;
}

const ItemNode* NumberedItem(const ItemList& all, int number) {
  // Checked first, because stepping beyond the end of the list is undefined.
  if (number < 1 || number > all.Count()) return nullptr;
  return &*std::next(all.Nodes.begin(), number - 1);
}

// On false, `bytes` may hold a partial read with unused room behind it, so it must not be used.
bool ReadWhole(const std::string& path, std::string& bytes, int& rc) {
  platform::DosFile file;
  rc = file.Open(path, platform::DosFile::Mode::kRead);
  if (rc != 0) return false;
  // Read straight into the string, in room for the size the file has now
  // and more as it comes (a pipe tells no size, a file may grow meanwhile).
  std::uint64_t size = 0;
  if (file.Size64(size) != 0) size = 0;
  constexpr std::size_t kPiece = 65536;
  bytes.clear();
  std::size_t have = 0;
  // A size of 100 gives room for 101: one read can fill 100, and the next gets 0 and ends the
  // loop. With size 0 the room grows from 1 to 65537, then doubles. Only a read of 0 bytes means
  // the end; a short one does not.
  for (;;) {
    // One byte more than the size, to see the end in the same pass.
    if (have == bytes.size())
      bytes.resize(have == 0 ? static_cast<std::size_t>(size) + 1 : have + std::max(have, kPiece));
    std::size_t got = 0;
    rc = file.Read(bytes.data() + have, bytes.size() - have, got);
    if (rc != 0) return false;
    have += got;
    if (got == 0) break;
  }
  // Drops the room that was never filled.
  bytes.resize(have);
  return true;
}

// "ab" and "ab", 26, "cd" get the same key, both taken over "ab", 26.
std::uint32_t InstalledKey(std::string_view bytes) {
  // The key of InstalledText(bytes), without making that copy: the bytes up
  // to their first end-of-text byte, or all of them and then that byte.
  const char end_of_text = static_cast<char>(installer::kEndOfText);
  if (const std::size_t end = bytes.find(end_of_text); end != std::string_view::npos)
    return archive::KeyOf(bytes.substr(0, end + 1));
  return archive::UpdateKey(archive::KeyOf(bytes), &end_of_text, 1);
}

}  // namespace tavo::app
