// tvo list, test, extract, cat, add, delete and key: the packet commands.
//
// Operands are host paths taken as they stand (tvo_host.h); masks select
// stored items. Text goes in and out in the host's character set and is kept
// in the packets in code page 437.
#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "archive/crc.h"
#include "archive/file_mask.h"
#include "archive/item_header.h"
#include "archive/item_list.h"
#include "archive/packet_ahead.h"
#include "archive/packet_archive.h"
#include "archive/packet_check.h"
#include "errors/status_text.h"
#include "installer/snippet_merge.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "platform/private_dir.h"
#include "platform/processors.h"
#include "platform/work_file.h"
#include "support/strings.h"

namespace tavo::app {

namespace {
using archive::ItemHeader;
using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using archive::PacketTrailer;
using Mode = platform::DosFile::Mode;

// The attribute byte is read and dropped; what counts is whether the call succeeds. A directory
// exists in this sense just as a file does, which extract relies on when it looks for the missing
// part of its target path. The path is one OperandPath has already converted.
bool Exists(const std::string& path) {
  std::uint8_t attributes = 0;
  return platform::GetAttributes(path, attributes);
}

// Takes apart a packed DOS date: bits 9 to 15 hold the years since 1980, bits 5 to 8 the month,
// bits 0 to 4 the day. So 0x14B1 is 10 years, month 5, day 17 and shows as 1990-05-17. Month and
// day are not checked for range, so a damaged header shows whatever its bits hold. The year ends
// at 1980 + 127 = 2107, so the text fits the buffer.
std::string DateText(std::uint16_t date) {
  if (date == 0) return "-";  // no date was stored
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

// Zeros are filled in on the left, so 0x1F shows as 0000001F and the column in list keeps its
// width.
std::string KeyText(std::uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

// Zero takes the plural, as in "0 items".
std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The widths of the text fields of a header and a trailer.
constexpr std::size_t kPacketNameWidth = 12;
constexpr std::size_t kSubjectWidth = 40;
constexpr std::size_t kFromWidth = 35;
constexpr std::size_t kKeywordsWidth = 70;
constexpr std::size_t kTitleWidth = 65;

// The last component of a host path.
std::string BaseName(const std::string& host_path) {
  // Trailing slashes are left out first: of "a/b//" the end moves back from 5 to 3, the slash
  // before it is found at 1, and "b" comes out. At least one character is kept, so "/" is not
  // skipped as a trailing slash; the name after it is empty.
  std::size_t end = host_path.size();
  while (end > 1 && host_path[end - 1] == '/') --end;
  std::size_t slash = host_path.rfind('/', end - 1);
  return slash == std::string::npos ? host_path.substr(0, end)
                                    : host_path.substr(slash + 1, end - slash - 1);
}

// A rewrite of the packet operand `arg` says on stderr when it waits for
// another program's change, or when it cannot lock at all.
void WatchLock(PacketArchive& archive, const std::string& arg) {
  // The lambda holds its own copy of `arg`, because it is stored in the archive and runs later,
  // during the rewrite. The path the archive hands over is ignored so that the message names the
  // packet as the user typed it. Flushing stdout first keeps earlier output ahead of the message
  // when both streams go to one place.
  archive.OnLockWait = [arg](const std::string&) {
    std::fflush(stdout);
    std::fprintf(stderr, "tvo: waiting for another program that is changing %s\n", arg.c_str());
  };
  // This is a warning and not a failure: the callback has no way to stop the rewrite, which
  // reports its own result in ArchiveStatus.
  archive.OnNoLock = [arg](const std::string&, const std::string& reason) {
    Warn(arg, "cannot be locked (" + reason +
                  "): a change another program makes to it at the same time may be lost");
  };
}

// The text of a failed rewrite: the status, and the host's reason where the
// archive knows one.
std::string RewriteFailure(const PacketArchive& archive) {
  // Must be asked before the archive is used again, since both parts are read from its current
  // state.
  std::string text = errors::StatusText(archive.ArchiveStatus);
  if (!archive.FailureReason.empty()) text += " (" + archive.FailureReason + ")";
  return text;
}

// Opens a packet operand, for reading only unless it is to be changed;
// false (with the error shown) when that fails.
bool OpenArg(PacketArchive& archive, const std::string& arg, Mode mode) {
  // The archive works on the converted path, while messages carry `arg` as typed. The result is
  // left in ArchiveStatus, and on success the packet stays open for the caller. The add command
  // does not come through here, because for it a missing packet is no error.
  const std::string path = OperandPath(arg);
  archive.OpenPacket(path, mode);
  if (archive.ArchiveStatus == 0) return true;
  Fail(arg, OperandErrorText(path, archive.ArchiveStatus));
  return false;
}

// Opens a packet and reads its whole directory; false (with the error
// shown) when that fails.
bool LoadPacket(PacketArchive& archive, const std::string& arg, ItemList& items, Mode mode) {
  // Damage anywhere in the directory is a failure here, even though `items` may already hold the
  // items before it. The list command calls OpenArg and ReadDirectory itself so that it can still
  // show those.
  if (!OpenArg(archive, arg, mode)) return false;
  archive.ReadDirectory(items, {});
  if (archive.ArchiveStatus != 0) {
    Fail(arg, errors::StatusText(archive.ArchiveStatus));
    return false;
  }
  return true;
}

// When a directory walk that stopped with `status` (not 0) after the items
// of `items` stopped because the file ends too early: where it ends, as
// "cut short: the file ends inside the header of item 3"; "" otherwise.
std::string CutShortText(const PacketArchive& archive, const std::string& path,
                         const ItemList& items, std::uint16_t status) {
  // The result depends on comparing the file's real size with `next`, the position where the
  // header after the last read item should begin. That is the end of the last item's packed data,
  // or the first header's position when no item was read.
  const std::int64_t size = platform::FileSize(path);
  const int n = static_cast<int>(items.Nodes.size());
  const std::int64_t next =
      n == 0 ? archive.FirstHeaderPos()
             : std::int64_t{items.Nodes.back().DataPos} + items.Nodes.back().Header.PackedSize;
  // Without a size there is nothing to compare, and a file that is no packet at all is not
  // described as a shortened one.
  if (size < 0 || status == 0 || status == archive::kStatusNotPacket) return {};
  // The last header was read, but its data runs past the end. With data at 1000, a packed size of
  // 500 and a file of 1200 bytes, `next` is 1500 and the text says 200 of its 500 bytes are there.
  // This case comes first because the header test below would also hold when `size - next` is
  // negative, and would blame item n + 1.
  if (n > 0 && next > size) {
    return "cut short: the file ends inside the packed data of item " + std::to_string(n) + " (" +
           std::to_string(size - items.Nodes.back().DataPos) + " of its " +
           std::to_string(items.Nodes.back().Header.PackedSize) + " bytes are there)";
  }
  // The data of item n is complete and the file stops exactly behind it, so no further header has
  // even begun.
  if (next == size && n > 0) {
    return "cut short: the file ends behind item " + std::to_string(n) +
           ", where the EndMarker and the trailer belong";
  }
  // Either the walk itself ran past the end, or fewer bytes are left than a header's fixed part
  // needs. The header in question is that of the item after the last one read, so with no items
  // read it is item 1.
  if (status == archive::kStatusReadPastEnd ||
      size - next < static_cast<std::int64_t>(archive::kHeaderOverhead)) {
    return "cut short: the file ends inside the header of item " + std::to_string(n + 1);
  }
  // Enough bytes are there, so the fault is of another kind; the empty text tells the caller to
  // fall back on its own wording.
  return {};
}

// Used for the masks that matched nothing, so that one message names them together.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

constexpr const char* kMaskHelp =
    "A mask is matched against the whole stored name, in any case: * any run of characters\n"
    "(none, dots too), ? exactly one; *.* is every name. Quote masks from the shell. When\n"
    "any mask selects nothing, the command fails and changes nothing.";
constexpr const char* kShownHelp =
    "Names, subjects and titles are shown in UTF-8 in a UTF-8 locale, else in ASCII; a byte\n"
    "that is no printable character there (a control character) is shown as \\xHH.";

// Masks typed by the user, in the code page of the stored names, each
// matched against the whole stored name. False (refusal shown) for a
// character no stored name can hold.
bool ParseMasks(const HostText& host, const std::vector<std::string>& texts, MaskList& masks) {
  // Unmatched pairs masks[i] with texts[i] to name a mask in the user's own words, so the masks
  // must go in one for each text and in the same order. ToCp437 shows its own refusal, which is
  // why the callers return without a message.
  for (const std::string& text : texts) {
    std::string cp437;
    if (!host.ToCp437(text, text, cp437)) return false;
    archive::AddNameMask(cp437, masks);
  }
  return true;
}

// The masks (by the user's text) that select no item of `all`.
std::vector<std::string> Unmatched(const ItemList& all, const MaskList& masks,
                                   const std::vector<std::string>& texts) {
  // Both lists must have the same order, as ParseMasks leaves them. Without masks the loop does
  // not run and nothing is reported.
  std::vector<std::string> none;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    // MatchAnyMask answers for a whole list, so each mask is put alone into a list of its own.
    // Otherwise one mask that matches would hide another that does not.
    const MaskList one{masks[i]};
    const bool any = std::any_of(all.Nodes.begin(), all.Nodes.end(), [&](const ItemNode& node) {
      return archive::MatchAnyMask(node.Header.StoredName.Text(), one);
    });
    if (!any) none.push_back(texts[i]);
  }
  return none;
}

// The items of `all` the masks name, in packet order; all of them without masks.
std::vector<const ItemNode*> Matching(const ItemList& all, const MaskList& masks) {
  // The pointers lead into `all`, which must stay alive and unchanged while they are used. Extract
  // also compares them by address to recognise the same item.
  std::vector<const ItemNode*> out;
  for (const ItemNode& node : all.Nodes) {
    if (archive::MatchAnyMask(node.Header.StoredName.Text(), masks)) out.push_back(&node);
  }
  return out;
}

// Two items of one stored name: the name means the later one, an earlier one
// is reached by its number (--number). What `list` says of each earlier one.
std::string NamesakeText(const HostText& host, const std::string& name, int number, int later) {
  // Both names are shown through the host's character set, and the earlier item's number is given
  // as the option that reaches it, since its name leads to the later one.
  return "items " + std::to_string(number) + " and " + std::to_string(later) +
         " are both stored as " + host.Shown(name) + ": the name means item " +
         std::to_string(later) + ", --number " + std::to_string(number) + " reaches item " +
         std::to_string(number);
}

// The item of file-order number `number` (from 1), or none.
const ItemNode* NumberedItem(const ItemList& all, int number) {
  // The numbers are those the list command prints. Zero, negative numbers and numbers beyond the
  // count give no item, so callers must test for null before using the result. The pointer leads
  // into `all`.
  if (number < 1 || number > all.Count()) return nullptr;
  return &*std::next(all.Nodes.begin(), number - 1);
}

// Why a stored name may not become a file of the target directory as it
// is; "" when it may. `file_name` is the name the file would get.
std::string NameRefusal(const HostText& host, const std::string& stored,
                        const std::string& file_name) {
  // Extract appends the file name to the target directory, so a separator or ".." would lead out
  // of that directory; those names are refused here. Apart from the last, the tests look at the
  // stored code page 437 text.
  if (stored.empty()) return "the name is empty";
  if (stored == "." || stored == "..") return "the name is " + stored + ", a directory";
  if (stored.find_first_of("\\/") != std::string::npos)
    return "the name holds a folder (only plain names are extracted; tvo cat writes the item "
           "anywhere)";
  if (stored.find(':') != std::string::npos) return "the name holds a drive letter's ':'";
  // This test needs the converted name, because the locale decides whether a low byte becomes a
  // visible glyph or stays a control character.
  if (const std::string control = host.ControlIn(file_name); !control.empty()) {
    return "the name holds the control character " + control +
           (host.Utf8() ? "" : " (in a UTF-8 locale it is written as its code page 437 glyph)");
  }
  return {};
}

// Prints one row for each selected item and then the trailer's texts. Damage to the directory ends
// in a failure after the rows that could be read; a trailer that is merely misplaced or miscounts
// gives warnings and still exit code 0.
void RegisterListCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd =
      app.add_subcommand("list", "List the items of a packet, then its title and item count");
  cmd->footer(
      "Lists all items, or those the masks name. Names and texts are shown in UTF-8, the\n"
      "method id as stored. A trailer that counts other items, or that does not follow the\n"
      "EndMarker directly, is listed all the same (the installer takes it), with a warning\n"
      "on stderr; tvo test reports it as a fault. A date of 0 shows as -.\n" +
      std::string(kMaskHelp) + "\n" + kShownHelp);
  struct Args {
    std::string packet;
    std::vector<std::string> masks;
  };
  // The options are parsed and the callback runs after this function has returned, so the values
  // live in a shared object that the callback keeps alive. The other commands do the same.
  auto args = std::make_shared<Args>();
  cmd->add_option("PACKET", args->packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", args->masks, "stored names; * any run of characters, ? one");
  cmd->callback([args, &exit_code, &host] {
    // Failure is set first, so each early return below leaves 1 behind; the last statement alone
    // turns it into 0.
    exit_code = 1;
    PacketArchive archive;
    ItemList items;
    MaskList masks;
    if (!ParseMasks(host, args->masks, masks)) return;
    if (!OpenArg(archive, args->packet, Mode::kRead)) return;
    // The items read before any damage are listed all the same.
    archive.ReadDirectory(items, {});
    const std::uint16_t status = archive.ArchiveStatus;
    // Masks are judged only when the whole directory was read. In a damaged packet the item a mask
    // means may lie behind the damage, so saying that nothing matches could be wrong.
    if (status == 0) {
      if (const auto none = Unmatched(items, masks, args->masks); !none.empty())
        return Fail(args->packet, "no item matches " + Joined(none));
    }
    int n = 0;
    for (const ItemNode& node : items.Nodes) {
      const ItemHeader& h = node.Header;
      // Counted before the mask test, so a filtered listing still shows the item's number in the
      // whole packet. With masks that select the second and fifth items the rows are numbered 2
      // and 5, and --number takes those numbers.
      ++n;
      if (!archive::MatchAnyMask(h.StoredName.Text(), masks)) continue;
      const std::string method(h.MethodId.begin(), h.MethodId.end());
      std::printf("%4d %s %s %8d %8d %-10s %s %s %s\n", n,
                  host.ShownPadded(h.StoredName.Text(), 12).c_str(), host.Shown(method).c_str(),
                  h.PackedSize, h.UnpackedSize, DateText(h.FileDate).c_str(),
                  KeyText(h.Key).c_str(), host.ShownPadded(h.PacketName.Text(), 12).c_str(),
                  host.Shown(h.Subject.Text()).c_str());
    }
    // The rows must leave the buffer before anything goes to stderr, or a message about the damage
    // could appear above them.
    std::fflush(stdout);
    if (status != 0) {
      // A shortened file is asked about first, since that text names the item and the bytes
      // present; the status text is the fallback.
      if (std::string cut = CutShortText(archive, OperandPath(args->packet), items, status);
          !cut.empty())
        return Fail(args->packet, cut);
      // Where the walk stopped, as tvo test names it.
      const std::string place = archive::DirectoryFault(status, n).Text();
      return Fail(args->packet, (place.empty() ? "" : place + ": ") + errors::StatusText(status));
    }
    // The trailer as the installer takes it: the file's last 129 bytes.
    const archive::TrailerReport report =
        archive::ReadTrailerReport(archive, archive.ReadPosition());
    // One status stands for two cases here and the gap tells them apart. This test has to come
    // before the plain one below, which would otherwise catch both and say that no trailer was
    // found.
    if (report.status == archive::kStatusNotPacket && report.gap < 0)
      return Fail(args->packet, "trailer: " + report.PlaceText());
    if (report.status == archive::kStatusNotPacket) {
      return Fail(args->packet, "trailer: not found (no maker word in the file's last 129 bytes)");
    }
    if (report.status != 0)
      return Fail(args->packet, "trailer: " + errors::StatusText(report.status));
    // The count shown is the one stored in the trailer, not the number of items read; a difference
    // between the two is told by the warning below.
    std::printf("Title: %s\nItems: %u\n", host.Shown(report.trailer.Title.Text()).c_str(),
                report.trailer.ItemCount);
    if (std::string place = report.PlaceText(); !place.empty())
      Warn(args->packet, "trailer " + place);
    if (std::string count = report.CountText(items.Count()); !count.empty())
      Warn(args->packet, "trailer " + count);
    // The result holds one entry for each item in packet order: the number of a later item with
    // the same stored name, or 0. For README, A, README the first entry is 3 and the other two are
    // 0.
    const std::vector<int> later = archive::LaterNamesakes(items);
    int number = 0;
    for (const ItemNode& node : items.Nodes) {
      // The increment serves two purposes: its old value is the index from 0 into `later`, and
      // afterwards `number` is the item's number from 1. In the example of README, A, README the
      // first round reads entry 0 and then reports items 1 and 3.
      const int after = later[static_cast<std::size_t>(number++)];
      if (after != 0 && archive::MatchAnyMask(node.Header.StoredName.Text(), masks))
        Warn(args->packet, NamesakeText(host, node.Header.StoredName.Text(), number, after));
    }
    exit_code = 0;
  });
}

// Takes several packets and checks each one, whatever the result for those before it. CheckPacket
// does the checking; the code here turns its status and fault into a message.
void RegisterTestCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand(
      "test", "Check every header, unpack every item against its CRC-16 and check the trailer");
  cmd->footer(
      "Exit 1 when any fault is found: a bad header, an item whose bytes fail their CRC-16,\n"
      "a trailer without the maker word, not directly behind the EndMarker or counting\n"
      "other items. LZHUF streams of any -lh1- encoder pass: the CRC-16 proves the bytes.\n"
      "--exact also asks for this encoder's own packed form.\n" +
      std::string(kShownHelp));
  auto packets = std::make_shared<std::vector<std::string>>();
  auto exact = std::make_shared<bool>(false);
  cmd->add_option("PACKET", *packets, "packet files (host paths)")->required();
  cmd->add_flag(
      "--exact", *exact,
      "also require every LZHUF item to pack again to exactly its stored bytes with this\n"
      "encoder (\"packs differently from this encoder\" otherwise)");
  cmd->callback([packets, exact, &exit_code, &host] {
    // Unlike the commands for a single packet, this one begins with success and is set to 1 by any
    // packet with a fault, so a later good packet cannot cover an earlier bad one.
    exit_code = 0;
    for (const std::string& arg : *packets) {
      // A new archive for each operand, so no status or open file is carried over from the packet
      // before.
      PacketArchive archive;
      const std::string path = OperandPath(arg);
      int count = 0;
      archive::PacketFault fault;
      std::uint16_t status = archive::CheckPacket(archive, path, count, &fault, {.exact = *exact});
      if (status == 0) {
        std::printf("%s: ok, %s\n", arg.c_str(), Counted(count, "item", "items").c_str());
        // Faults go to stderr, so the line is flushed to keep the results in the order of the
        // operands.
        std::fflush(stdout);
        continue;
      }
      // An item's name is still in code page 437 and has to be converted for the screen; the other
      // places are worded by the fault itself.
      const std::string place = fault.place == archive::PacketFault::Place::kItem
                                    ? "item " + host.Shown(fault.item)
                                    : fault.Text();
      // CheckPacket gives the kind of fault but not how far the file reaches. The packet is
      // therefore opened again and its directory walked, which gives CutShortText the items and
      // status it needs. When that walk ends without an error the text is empty and the fault is
      // reported as found.
      if (fault.place == archive::PacketFault::Place::kHeader ||
          fault.place == archive::PacketFault::Place::kItem) {
        // A file that ends too early says so, wherever the walk stopped.
        ItemList items;
        archive.OpenPacket(path, Mode::kRead);
        if (archive.ArchiveStatus == 0) archive.ReadDirectory(items, {});
        const std::string cut = CutShortText(archive, path, items, archive.ArchiveStatus);
        archive.ClosePacket();
        if (!cut.empty()) {
          Fail(arg, cut);
          exit_code = 1;
          continue;
        }
      }
      // The most exact wording wins: the fault's own detail, then for trouble with the packet as a
      // whole the text for an operand, and otherwise the plain status text.
      std::string text = !fault.detail.empty() ? fault.detail
                         : fault.place == archive::PacketFault::Place::kPacket
                             ? OperandErrorText(path, status)
                             : errors::StatusText(status);
      Fail(arg, (place.empty() ? "" : place + ": ") + text);
      exit_code = 1;
    }
  });
}

// Works in stages: choose the items, refuse clashing or unfit names, make the directory, unpack
// each item into a work file, and at the end give the work files their names. A failure before
// that last stage removes the work files and the directories made, so the order of the stages must
// be kept.
void RegisterExtractCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("extract",
                                 "Write the items (all, or those the masks name) into a directory");
  cmd->footer(
      "Each item becomes a file of its stored name, in UTF-8, in the directory, which is made\n"
      "when missing. Nothing is written when any item fails; an existing file is replaced\n"
      "only with --force. A name that holds a folder, is empty or holds a control character\n"
      "is refused (tvo cat writes such an item where you like). Of two items of one stored\n"
      "name the name means the later; --number N takes an item by the number tvo list gives\n"
      "it, and items that would be written under one name are refused (nothing is written).\n" +
      std::string(kMaskHelp) + "\n" + kShownHelp);
  struct Args {
    std::string packet;
    std::vector<std::string> masks;
    std::vector<int> numbers;
    std::string dir = ".";
    bool force = false;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("PACKET", args->packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", args->masks, "stored names; * any run of characters, ? one");
  cmd->add_option("-d,--dir", args->dir,
                  "target directory, a host path, made when missing (default: the current one)");
  cmd->add_flag("--force", args->force, "overwrite existing files");
  // Without this setting the option would go on taking the words after it as further numbers, and
  // a mask typed behind --number would be swallowed.
  cmd->add_option("-n,--number", args->numbers,
                  "also (without masks: only) the item of this number in tvo list; repeatable")
      ->allow_extra_args(false);
  cmd->callback([args, &exit_code, &host] {
    exit_code = 1;
    PacketArchive archive;
    ItemList all;
    MaskList masks;
    if (!ParseMasks(host, args->masks, masks)) return;
    if (!LoadPacket(archive, args->packet, all, Mode::kRead)) return;
    if (const auto none = Unmatched(all, masks, args->masks); !none.empty())
      return Fail(args->packet, "no item matches " + Joined(none));
    std::vector<const ItemNode*> items;
    // An empty mask list selects the whole packet, so it must not be asked when only numbers were
    // given. "-n 3" takes item 3 alone, "*.TXT -n 3" the text files and item 3, and neither option
    // takes everything.
    if (!args->masks.empty() || args->numbers.empty()) items = Matching(all, masks);
    for (int number : args->numbers) {
      const ItemNode* node = NumberedItem(all, number);
      if (node == nullptr)
        return Fail(args->packet, "no item " + std::to_string(number) + " (the packet holds " +
                                      std::to_string(all.Count()) + ")");
      // An item named both by a mask and by its number, or by the same number twice, is taken
      // once. Put in twice, it would clash with itself in the name check below.
      if (std::find(items.begin(), items.end(), node) == items.end()) items.push_back(node);
    }
    if (items.empty()) return Fail(args->packet, "no item matches " + Joined(args->masks));
    // Two items that would be written under one name: neither is.
    {
      // The file name is made from the stored name, so equal stored names would give one target.
      // The map finds such a pair before anything is written.
      std::map<std::string, const ItemNode*> by_name;
      // Finds an item's number by comparing addresses, since the chosen pointers lead into `all`
      // itself.
      auto number_of = [&all](const ItemNode* node) {
        int n = 1;
        for (const ItemNode& each : all.Nodes) {
          if (&each == node) break;
          ++n;
        }
        return n;
      };
      for (const ItemNode* node : items) {
        auto [it, fresh] = by_name.emplace(node->Header.StoredName.Text(), node);
        if (!fresh) {
          int a = number_of(it->second), b = number_of(node);
          // Numbered items stand in the order the user gave them, so "-n 5 -n 2" can meet item 5
          // first. The swap puts the lower number first in the message.
          if (a > b) std::swap(a, b);
          return Fail(host.Shown(node->Header.StoredName.Text()),
                      "items " + std::to_string(a) + " and " + std::to_string(b) +
                          " are both stored under this name; nothing extracted (--number "
                          "takes one of them)");
        }
      }
    }
    // Every name is looked at before anything is made.
    for (const ItemNode* item : items) {
      const std::string& stored = item->Header.StoredName.Text();
      const std::string refusal = NameRefusal(host, stored, host.FileName(stored));
      if (!refusal.empty())
        return Fail(stored.empty() ? "(empty name)" : host.Shown(stored), "refused: " + refusal);
    }
    const std::string dir_path = OperandPath(args->dir);
    // A missing directory is made, with those above it; the ones made go
    // again when the extract fails.
    std::vector<std::string> made;
    // Walks up from the target until something exists. For "a/b/c" with only "a" present, `made`
    // becomes a/b/c, a/b. The deepest directory stands first, which is the order they must be
    // removed in. A relative path ends with the empty string, an absolute one at "/".
    for (std::string up = args->dir; !up.empty() && !Exists(OperandPath(up));) {
      // Trailing slashes go before the parent is sought; otherwise "out/" would be followed by
      // "out" and the same directory be listed twice.
      made.push_back(OperandPath(up));
      while (up.size() > 1 && up.back() == '/') up.pop_back();
      const std::size_t slash = up.rfind('/');
      up = slash == std::string::npos ? "" : up.substr(0, slash == 0 ? 1 : slash);
    }
    if (!made.empty()) {
      // Called only when something is missing. The mode asks for full permissions, which the
      // process's umask then narrows on a POSIX system.
      if (int rc = platform::MakeDirectories(dir_path, 0777); rc != 0)
        return Fail(args->dir, OperandErrorText(dir_path, static_cast<std::uint16_t>(rc)));
    }
    // Removes just the directories this run had to make; a target that was there before leaves the
    // list empty and is not touched.
    auto unmake = [&] {
      for (const std::string& d : made) platform::RemoveDir(platform::HostPath(d));
    };
    std::uint8_t attributes = 0;
    // Asked again after the making, because the path may have existed all along as something other
    // than a directory; the attribute bit decides that.
    if (!platform::GetAttributes(dir_path, attributes))
      return Fail(args->dir, "No such file or directory");
    if ((attributes & platform::kAttrDirectory) == 0) return Fail(args->dir, "Not a directory");
    const std::string dir = args->dir.back() == '/' ? args->dir : args->dir + "/";
    // Every item is unpacked beside its target first; only when all of them
    // came out whole do they take their names, so that a damaged packet
    // leaves no file behind.
    struct Done {
      // The removal object moves into the vector with the paths, so the work file stays registered
      // for removal until `done` goes away at the end of the callback, beyond the loop round that
      // made it.
      std::string temp, target, shown;
      platform::RemovalOnSignal removal;  // the temporary file, should a signal end tvo
    };
    std::vector<Done> done;
    // The work files go first, because a directory that still holds them could not be removed as
    // empty.
    auto drop_all = [&] {
      for (const Done& d : done) platform::DeleteFile(d.temp);
      unmake();
    };
    for (const ItemNode* item : items) {
      const ItemNode& node = *item;
      const std::string shown = host.Shown(node.Header.StoredName.Text());
      const std::string file_name = host.FileName(node.Header.StoredName.Text());
      const std::string target = OperandPath(dir + file_name);
      // An early test that spares unpacking. The file may still appear afterwards, so the last
      // stage does not rely on this result.
      if (!args->force && Exists(target)) {
        drop_all();
        return Fail(shown, "exists (use --force to overwrite)");
      }
      // A work file of this process's own beside the target: another
      // extract into the same folder writes its own.
      platform::DosFile out;
      std::string temp_host;
      platform::RemovalOnSignal removal;
      // Work files are made in terms of host paths, while DeleteFile, RenameFile and LinkFile are
      // given the converted form. Hence HostPath on the way in and LiteralPath on the way back.
      if (int rc = platform::MakeWorkFile(platform::HostPath(target), out, temp_host, removal);
          rc != 0) {
        drop_all();
        return Fail(shown, OperandErrorText(target, static_cast<std::uint16_t>(rc)));
      }
      const std::string temp = platform::LiteralPath(temp_host);
      // Recorded before the unpacking begins, so that drop_all also removes this item's work file
      // when its own unpacking fails.
      done.push_back({temp, target, shown, std::move(removal)});
      int write_error = 0;
      // The sink returns nothing, so a failed write cannot stop the unpacking: the first error is
      // kept and later blocks are dropped. It refers to `out` and `write_error` of this round, so
      // it must be set anew for each item before ExtractItem runs.
      archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
        if (write_error == 0) write_error = out.Write(data, count);
      });
      archive.ExtractItem(node, "");
      // The first failure decides the message: unpacking, then writing, then the time stamp, then
      // closing. The archive cannot know of a failed write, so without `write_error` a full disk
      // could pass for success.
      std::uint16_t status = archive.ArchiveStatus;
      if (status == 0) status = static_cast<std::uint16_t>(write_error);
      if (status == 0)
        status = static_cast<std::uint16_t>(
            out.SetTimestamp(node.Header.FileDate, node.Header.FileTime));
      // Closing happens whatever went wrong before, and the time stamp is set while the file is
      // still open. A failure on closing counts too, since the file may not be complete then.
      int close_rc = out.Close();
      if (status == 0) status = static_cast<std::uint16_t>(close_rc);
      if (status != 0) {
        drop_all();
        return Fail(shown, errors::StatusText(status));
      }
    }
    bool ok = true;
    // Reached only when each chosen item was unpacked whole. A failure here is reported for its
    // file and the loop goes on with the others, while `ok` remembers it for the exit code.
    for (const Done& d : done) {
      // Without --force an existing file is never replaced: the link fails.
      int rc = args->force ? platform::RenameFile(d.temp, d.target, true)
                           : platform::LinkFile(d.temp, d.target);
      // After a link the file has two names and this takes away the temporary one; the contents
      // stay under the target. After a rename there is nothing left by this name, and after a
      // failure the work file itself is removed.
      platform::DeleteFile(d.temp);
      if (rc != 0) {
        // A file that appeared since the early test makes the link fail. Asking whether the target
        // exists tells that case from a directory that may not be written to.
        Fail(d.shown, rc == platform::kDosAccessDenied && Exists(d.target)
                          ? "exists (use --force to overwrite)"
                          : OperandErrorText(d.target, static_cast<std::uint16_t>(rc)));
        ok = false;
      } else {
        std::printf("%s\n", d.shown.c_str());
      }
    }
    exit_code = ok ? 0 : 1;
  });
}

// Items up to this size are unpacked into memory by cat.
constexpr std::int32_t kCatInMemory = 64 * 1024 * 1024;

// Chooses one item, by number or by name, and writes its bytes only after a complete unpacking has
// succeeded.
void RegisterCatCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("cat", "Write one item's bytes to standard output");
  cmd->footer(
      "The item is the first whose whole stored name NAME matches, in any case: * any run of\n"
      "characters, ? exactly one. Of two items of one stored name the name means the later;\n"
      "--number N takes the item of that number in tvo list instead.");
  auto packet = std::make_shared<std::string>();
  auto item = std::make_shared<std::string>();
  auto number = std::make_shared<int>(0);
  cmd->add_option("PACKET", *packet, "packet file (a host path)")->required();
  auto* name_option =
      cmd->add_option("NAME", *item, "stored name of the item; * any run of characters, ? one");
  auto* number_option =
      cmd->add_option("-n,--number", *number, "the item of this number in tvo list");
  // The exclusion is declared from both sides, so the parser refuses NAME together with --number
  // and the callback needs to deal only with one or neither.
  name_option->excludes(number_option);
  number_option->excludes(name_option);
  cmd->callback([packet, item, number, name_option, &exit_code, &host] {
    exit_code = 1;
    // Item numbers begin at 1, so 0 can stand for a number that was not given.
    if (name_option->count() == 0 && *number == 0)
      return Fail("cat", "NAME or --number is required");
    PacketArchive archive;
    ItemList all;
    MaskList masks;
    std::string name;
    if (!host.ToCp437(*item, *item, name)) return;
    archive::AddNameMask(name, masks);
    if (!LoadPacket(archive, *packet, all, Mode::kRead)) return;
    const ItemNode* chosen = nullptr;
    if (name_option->count() == 0) {
      chosen = NumberedItem(all, *number);
      if (chosen == nullptr)
        return Fail(*packet, "no item " + std::to_string(*number) + " (the packet holds " +
                                 std::to_string(all.Count()) + ")");
    } else {
      // An item whose name a later one bears is not what the name means.
      const std::vector<int> later = archive::LaterNamesakes(all);
      std::size_t i = 0;
      for (const ItemNode& each : all.Nodes) {
        // Earlier items whose name returns later are passed over. For A.TXT, B.TXT, A.TXT the
        // entries are 3, 0, 0: the mask A.TXT takes item 3, and *.TXT takes item 2, the first not
        // hidden by a later one. The index is advanced on the left of &&, so it keeps step even
        // when the mask is not asked.
        if (later[i++] == 0 && archive::MatchAnyMask(each.Header.StoredName.Text(), masks)) {
          chosen = &each;
          break;
        }
      }
      if (chosen == nullptr) return Fail(*packet, "no item matches " + *item);
    }
    const ItemNode& node = *chosen;
    const std::string shown = host.Shown(node.Header.StoredName.Text());
    // Nothing reaches standard output before the item's CRC-16 has passed:
    // bytes written to a file or a pipe cannot be taken back. An item is
    // unpacked into memory; one that says it is larger is unpacked twice,
    // first only to check it.
    std::string bytes;
    // Decided by the size the header states, with the limit itself still counted as fitting.
    const bool in_memory = node.Header.UnpackedSize <= kCatInMemory;
    // For a larger item this first sink throws the bytes away; the pass serves only to learn
    // whether the item unpacks without a fault.
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      if (in_memory) bytes.append(reinterpret_cast<const char*>(data), count);
    });
    archive.ExtractItem(node, "");
    if (archive.ArchiveStatus != 0) return Fail(shown, errors::StatusText(archive.ArchiveStatus));
    bool written = true;
    if (in_memory) {
      // A short count from fwrite is a failed write; the message waits until the flush below has
      // been tried as well.
      written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    } else {
      // Replaces the first sink for the second pass. After a failed write the remaining blocks are
      // skipped, and `written` carries the failure out, since ArchiveStatus says nothing about
      // standard output.
      archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
        if (written) written = std::fwrite(data, 1, count, stdout) == count;
      });
      archive.ExtractItem(node, "");
      // The packet is read afresh in the second pass, so that reading can fail although the first
      // one passed.
      if (archive.ArchiveStatus != 0) return Fail(shown, errors::StatusText(archive.ArchiveStatus));
    }
    // Bytes may still sit in the stdio buffer, and an error such as a full disk can first show
    // when they are flushed. The flush stands on the left so that it runs even after an earlier
    // write error.
    if (std::fflush(stdout) != 0 || !written) return Fail("standard output", "write failed");
    exit_code = 0;
  });
}

// Reads a whole file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes, int& rc) {
  // Reads until a read gives no bytes and does not ask for the size, so it also suits input whose
  // length is not known beforehand. On failure `rc` holds the reason and `bytes` may hold the part
  // read so far; on success `rc` is 0.
  platform::DosFile file;
  rc = file.Open(path, platform::DosFile::Mode::kRead);
  if (rc != 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    rc = file.Read(buffer, sizeof buffer, got);
    if (rc != 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

constexpr const char* kKeyHelp =
    "The key is that of the text as the installer stores it: the bytes up to and including\n"
    "the first byte 26 (end of text), with one 26 appended where there is none. So the key\n"
    "of an installed item's text is the key it is stored under.";

// Takes its text by value: the key command moves its bytes in, while add passes a copy because it
// still has to pack the original bytes.
std::uint32_t InstalledKey(std::string bytes) {
  return archive::KeyOf(installer::InstalledText(std::move(bytes)));
}

// --key: "auto", or 1 to 8 hex digits and nothing else.
bool ParseKey(const std::string& text, std::optional<std::uint32_t>& key) {
  // Two results come back. False means the text is no key; true with an empty `key` means "auto",
  // where each file gets its own key, and true with a value means that one key for the whole run.
  key.reset();
  if (text == "auto") return true;
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    // Each digit moves the value up by four bits: "1F" gives 1, then 16 + 15 = 31. The limit of
    // eight digits keeps the first one from being shifted out of the 32 bits.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  key = value;
  return true;
}

// Several files are packed side by side on all cores, each into its own
// stream, while the rewrite takes them in the list's order: the packet's
// bytes are those of packing them one after the other.
// (On one core there is nothing to gain.)
void PackFilesAhead(PacketArchive& archive, archive::PackAhead& ahead,
                    const archive::NamedFileList& files) {
  if (files.size() < 2 || platform::ProcessorCount() < 2) return;
  // The paths are copied and moved into the callback, so the packing threads hold nothing that
  // refers to the caller's list.
  std::vector<std::string> paths;
  for (const archive::NamedFile& file : files) paths.push_back(file.path);
  const std::size_t count = paths.size();
  ahead.Start(count, [paths = std::move(paths)](std::size_t i, std::string& text) {
    int rc = 0;
    return ReadWhole(paths[i], text, rc);
  });
  // The archive keeps only a pointer, so `ahead` must outlive it. When the early return above is
  // taken nothing is set, and the archive packs the files itself.
  archive.SetPackAhead(&ahead);
}

// First reads, names and keys each file without touching the packet, then reads the packet and
// looks for items that may not be replaced, and last hands the list to one rewrite. Refusals
// therefore come before any change.
void RegisterAddCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("add", "Pack files into a packet (created when missing)");
  cmd->footer(
      "Each FILE is that one file, taken literally: ? and * in a name are characters of the\n"
      "name (the shell expands patterns), and a hidden file is a file like any other. Each\n"
      "is stored under its file name without directory, in code page 437 upper case. A name\n"
      "longer than 68 characters (what a header holds), or with a character code page 437\n"
      "lacks, is refused: rename the file. A directory is refused: name its files (DIR/*).\n"
      "An item of the same name in the packet is replaced, and each replacement is reported\n"
      "(\"replaced NAME\"); an item of another packet name is replaced only with\n"
      "--replace-other. To keep both, store the file under another name: copy or link it\n"
      "first (ln -s b/README README.B, then add README.B).\n"
      "The installer keeps a snippet only up to its first byte 26 (end of text): a file for a\n"
      "release (--packet-name) that holds a 26 before its end is refused, unless --force.\n"
      "Texts are UTF-8, stored in code page 437 (a character it lacks is refused) and cut at\n"
      "their field's width with a warning. Nothing changes when any file fails.\n" +
      std::string(kKeyHelp));
  struct Args {
    std::string packet;
    std::vector<std::string> files;
    // An optional tells an option that was not given from one given with an empty text: "--title"
    // with an empty value clears the title, while leaving the option out keeps it.
    std::optional<std::string> packet_name, subject, from, keywords, title;
    std::string key = "auto";
    bool force = false;
    bool replace_other = false;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("PACKET", args->packet, "packet file (a host path)")->required();
  cmd->add_option("FILE", args->files, "files to pack (host paths)")->required();
  cmd->add_option(
      "--packet-name", args->packet_name,
      "packet name in the headers, up to 12 characters (default: the packet's file name)");
  cmd->add_option("--subject", args->subject, "subject of the items, up to 40 characters");
  cmd->add_option("--from", args->from, "author of the items, up to 35 characters");
  cmd->add_option("--keywords", args->keywords, "keywords of the items, up to 70 characters");
  cmd->add_option("--key", args->key,
                  "auto (the CRC-32/JAMCRC of each file's text as the installer stores it)\n"
                  "or 1 to 8 hex digits for every item");
  cmd->add_flag("--force", args->force,
                "store a file for a release that holds a byte 26 before its end all the same\n"
                "(the installer will keep the text only up to that byte)");
  cmd->add_flag("--replace-other", args->replace_other,
                "let a file replace an item of the same name that belongs to another packet");
  cmd->add_option(
      "--title", args->title,
      "title in the trailer, up to 65 characters (default: kept, UNTITLED for a new packet)");
  cmd->callback([args, &exit_code, &host] {
    exit_code = 1;
    std::optional<std::uint32_t> fixed_key;
    if (!ParseKey(args->key, fixed_key)) return Fail("--key", "expected auto or 1 to 8 hex digits");
    // One table row for each text option lets a single loop convert and limit them. `value` refers
    // to the parsed option and `text` receives the stored form, which stays empty when the option
    // was not given.
    struct Field {
      const char* option;
      const std::optional<std::string>& value;
      std::size_t width;
      std::string text;
    } fields[] = {{"--packet-name", args->packet_name, kPacketNameWidth, {}},
                  {"--subject", args->subject, kSubjectWidth, {}},
                  {"--from", args->from, kFromWidth, {}},
                  {"--keywords", args->keywords, kKeywordsWidth, {}},
                  {"--title", args->title, kTitleWidth, {}}};
    for (Field& f : fields) {
      // ToField shows its own message on refusal, so nothing more is said here.
      if (f.value && !host.ToField(f.option, *f.value, f.width, f.text)) return;
    }
    // These indexes follow the order of the rows above, as do fields[0] and fields[4] elsewhere in
    // the callback; a row put in between means changing them.
    const std::string& subject = fields[1].text;
    const std::string& from = fields[2].text;
    const std::string& keywords = fields[3].text;
    std::string packet_name = fields[0].text;
    if (!args->packet_name) {
      std::string name;
      if (!host.ToCp437(args->packet, BaseName(args->packet), name)) return;
      // The name is made from the packet's file name, in upper case: long-packet-name.tvo becomes
      // LONG-PACKET-NAME.TVO and is cut to LONG-PACKET-. In code page 437 a character is one byte,
      // so the cut cannot split one.
      packet_name = support::ToUpperText(name);
      if (packet_name.size() > kPacketNameWidth) {
        packet_name.resize(kPacketNameWidth);
        Warn(args->packet, "packet name in the headers cut to 12 characters: " +
                               host.Shown(packet_name) + " (--packet-name gives another)");
      }
    }

    // Every file is read and named before the packet is touched, once: the
    // bytes keyed here are the bytes packed (a pipe gives its bytes only
    // once, and a file may change meanwhile).
    std::map<std::string, std::uint32_t> keys;  // by stored name
    std::map<std::string, std::string> arg_of;  // the operand, by stored name
    // A list, because `files` holds pointers to these strings: adding to a list leaves the earlier
    // elements where they are, while a growing vector would move them.
    std::list<std::string> read;                // the files' bytes, for `files`
    archive::NamedFileList files;
    for (const std::string& arg : args->files) {
      const std::string path = OperandPath(arg);
      std::string& bytes = read.emplace_back();
      int rc = 0;
      if (!ReadWhole(path, bytes, rc)) {
        std::uint8_t attributes = 0;
        // Reading a directory fails with a reason that helps little, so this case gets a message
        // with the command that would work. The slash is added only where the operand does not end
        // in one.
        if (platform::GetAttributes(path, attributes) &&
            (attributes & platform::kAttrDirectory) != 0) {
          return Fail(arg, "Is a directory; to add the files in it, name them: tvo add " +
                               args->packet + " " + arg + (arg.back() == '/' ? "*" : "/*"));
        }
        return Fail(arg, OperandErrorText(path, static_cast<std::uint16_t>(rc)));
      }
      // Applies only with --packet-name; without it a byte 26 inside the file raises no message.
      // With --force the refusal becomes a warning and the file is packed whole.
      if (const std::size_t cut = installer::InstallCutAt(bytes);
          args->packet_name && cut != std::string::npos) {
        const std::string why = "byte 26 (end of text) at offset " + std::to_string(cut) + " of " +
                                std::to_string(bytes.size()) +
                                ": the installer keeps the text only up to it";
        if (!args->force) return Fail(arg, why + " (--force stores it all the same)");
        Warn(arg, why);
      }
      std::string name;
      if (!host.ToCp437(arg, BaseName(arg), name)) return;
      const std::string stored = support::ToUpperText(name);
      // Measured after the conversion, so the limit counts stored bytes and not the bytes of the
      // UTF-8 name.
      if (stored.size() > archive::kMaxStoredName) {
        return Fail(arg, "the name is longer than the " + std::to_string(archive::kMaxStoredName) +
                             " characters a stored name holds; rename the file");
      }
      // Both characters are legal in a host file name, so they can arrive here; a slash cannot,
      // since BaseName has cut it off.
      if (stored.find_first_of("\\:") != std::string::npos) {
        return Fail(arg, "\\ and : cannot be stored in a name (they separate directories there)");
      }
      // Also the test for duplicates: emplace refuses a second entry of one name. The operands
      // a/readme and b/README both become README, and the second is refused. The key is a copy's
      // key or the fixed one, and `bytes` stays as it was read.
      if (!keys.emplace(stored, fixed_key ? *fixed_key : InstalledKey(bytes)).second) {
        return Fail(arg, "two files would be stored as " + host.Shown(stored));
      }
      files.push_back({.path = path, .stored = stored, .bytes = &bytes, .stamp_of_path = true});
      arg_of.emplace(stored, arg);
    }
    // In stored-name order, as the packet keeps its items.
    auto order = [](const archive::NamedFile& f) {
      std::string dir, base, ext;
      archive::SplitName(f.stored, dir, base, ext);
      return std::pair{base, ext};
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return order(a) < order(b); });

    const std::string packet = OperandPath(args->packet);
    archive::PackAhead ahead;  // outlives the archive that asks it
    PacketArchive archive;
    // The default stands for a new packet. For an existing one ReadTrailer overwrites it, which is
    // how the old title is kept when --title is not given.
    PacketTrailer trailer = archive::DefaultTrailer();
    ItemList existing;
    archive.OpenPacket(packet);
    // Both conditions are needed: a new packet is started only when the open reported a missing
    // file and nothing stands under that path. Any other failure falls through to the check below.
    if (archive.ArchiveStatus == platform::kDosFileNotFound && !Exists(packet)) {
      archive.StartNewPacket(packet);
    } else if (archive.ArchiveStatus == 0) {
      archive.ReadTrailer(trailer);
      if (archive.ArchiveStatus == 0) archive.ReadDirectory(existing, {});
    }
    // Catches a failure of whichever call came last: opening, starting a new packet, reading the
    // trailer or reading the directory.
    if (const std::uint16_t status = archive.ArchiveStatus; status != 0)
      return Fail(args->packet, OperandErrorText(packet, status));
    // An item of another packet is replaced only when the user asks for it.
    // What is said replaced is what the rewrite, under the packet's lock,
    // did replace.
    std::map<std::string_view, const ItemNode*> by_name;  // the first item of each name
    for (const ItemNode& node : existing.Nodes)
      by_name.emplace(node.Header.StoredName.View(), &node);
    for (const archive::NamedFile& f : files) {
      const auto item = by_name.find(f.stored);
      if (item == by_name.end()) continue;
      const std::string& was = item->second->Header.PacketName.Text();
      // Packet names are compared without regard to case, because --packet-name may be typed in
      // lower case while the default is upper case.
      if (support::ToUpperText(was) != support::ToUpperText(packet_name) && !args->replace_other) {
        return Fail(arg_of.at(f.stored),
                    "would replace the item " + host.Shown(f.stored) + " of packet " +
                        host.Shown(was) + " with one of packet " + host.Shown(packet_name) +
                        " (--replace-other allows it; to keep both, store the file under another "
                        "name)");
      }
    }
    if (args->title) trailer.Title.Assign(fields[4].text);

    // Runs during AddFileList, which must have set StoredName by then, since the key is looked up
    // by it. The lambda refers to local variables of this callback, so the archive may not use it
    // after the callback ends. A name that is not in `keys` would make at() throw.
    archive.SetHeaderFiller([&](ItemHeader& header) {
      // Every file was given its key above, under the name it is stored by.
      header.Key = keys.at(header.StoredName.Text());
      header.Attributes = platform::kAttrArchive;
      header.Level = 0;
      header.PacketName.Assign(packet_name);
      header.Subject.Assign(subject);
      header.From.Assign(from);
      header.Keywords.Assign(keywords);
    });
    // The trailer, the packing ahead and the lock messages must be in place before AddFileList,
    // which carries out the rewrite.
    archive.SetRewriteTrailer(trailer);
    PackFilesAhead(archive, ahead, files);
    WatchLock(archive, args->packet);
    archive.AddFileList(files);
    if (archive.ArchiveStatus != 0) return Fail(args->packet, RewriteFailure(archive));
    // Taken from the rewrite and not from `existing`, because another program may have changed the
    // packet between the reading above and the lock.
    for (const std::string& name : archive.ReplacedNames)
      std::printf("replaced %s\n", host.Shown(name).c_str());
    exit_code = 0;
  });
}

// Checks each mask against the directory before the rewrite, so one mistyped mask stops the
// command while the packet is still untouched.
void RegisterDeleteCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("delete", "Remove the items the masks name from a packet");
  cmd->footer(
      "When no item is left the packet file is removed, in one step: no packet without\n"
      "items is ever on disk.\n" +
      std::string(kMaskHelp));
  auto packet = std::make_shared<std::string>();
  auto masks_text = std::make_shared<std::vector<std::string>>();
  cmd->add_option("PACKET", *packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", *masks_text, "stored names; * any run of characters, ? one")->required();
  cmd->callback([packet, masks_text, &exit_code, &host] {
    exit_code = 1;
    PacketArchive archive;
    MaskList masks;
    if (!ParseMasks(host, *masks_text, masks)) return;
    ItemList all;
    // Opened for writing from the start, so a packet that cannot be opened that way is reported
    // before any further work.
    if (!LoadPacket(archive, *packet, all, Mode::kReadWrite)) return;
    PacketTrailer trailer;
    // Read so that it can be handed back to the rewrite below, which keeps the packet's title.
    archive.ReadTrailer(trailer);
    if (archive.ArchiveStatus != 0) return Fail(*packet, errors::StatusText(archive.ArchiveStatus));
    if (const auto none = Unmatched(all, masks, *masks_text); !none.empty())
      return Fail(*packet, "no item matches " + Joined(none));
    // Counted before the deletion, while `all` and the packet still agree; the comparison after
    // the rewrite tells whether any item was left.
    const std::size_t matched = Matching(all, masks).size();
    archive.SetRewriteTrailer(trailer);
    WatchLock(archive, *packet);
    archive.DeleteItems(masks);
    if (archive.ArchiveStatus != 0) return Fail(*packet, RewriteFailure(archive));
    if (matched == all.Nodes.size())
      std::printf("%s: no items left, packet removed\n", packet->c_str());
    exit_code = 0;
  });
}

// Works on plain files and needs no packet. Like test, it goes on after a file that fails and
// remembers the failure in the exit code.
void RegisterKeyCommand(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("key", "Print the key (CRC-32/JAMCRC, 8 hex digits) of each file");
  cmd->footer(kKeyHelp);
  auto files = std::make_shared<std::vector<std::string>>();
  cmd->add_option("FILE", *files, "files, host paths (- for standard input)")->required();
  cmd->callback([files, &exit_code] {
    exit_code = 0;
    for (const std::string& arg : *files) {
      std::string bytes;
      int rc = 0;
      // Exactly "-" stands for standard input; a file of that name can be given as "./-".
      if (arg == "-") {
        if (!platform::ReadStandardInput(bytes)) {
          Fail(arg, "cannot read standard input");
          exit_code = 1;
          continue;
        }
      } else if (const std::string path = OperandPath(arg); !ReadWhole(path, bytes, rc)) {
        Fail(arg, OperandErrorText(path, static_cast<std::uint16_t>(rc)));
        exit_code = 1;
        continue;
      }
      std::printf("%s  %s\n", KeyText(InstalledKey(std::move(bytes))).c_str(), arg.c_str());
    }
  });
}
}  // namespace

// The callbacks hold references to `exit_code` and `host`, so both must live until the command
// line has been parsed and the chosen callback has run.
void RegisterArchiveCommands(CLI::App& app, int& exit_code, const HostText& host) {
  RegisterListCommand(app, exit_code, host);
  RegisterTestCommand(app, exit_code, host);
  RegisterExtractCommand(app, exit_code, host);
  RegisterCatCommand(app, exit_code, host);
  RegisterAddCommand(app, exit_code, host);
  RegisterDeleteCommand(app, exit_code, host);
  RegisterKeyCommand(app, exit_code);
  // The short names archivers have taught their users.
  for (const auto& [name, alias] : {std::pair{"list", "l"},
                                    {"test", "t"},
                                    {"extract", "x"},
                                    {"add", "a"},
                                    {"delete", "d"},
                                    {"cat", "p"}}) {
    // The subcommands must be registered before this loop, because looking up an unknown name
    // throws. The key command gets no short name.
    app.get_subcommand(name)->alias(alias);
  }
}

}  // namespace tavo::app
