// tvo list PACKET [MASK...]: the items of a packet, its title and item count.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "archive/packet_check.h"
#include "errors/status_text.h"

namespace tavo::app {

namespace {
using archive::ItemHeader;
using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using Mode = platform::DosFile::Mode;

// Unpacks a DOS date: the day in bits 0-4, the month in bits 5-8, the years since 1980 in bits
// 9-15. 0x1E6E gives 15, 3 and 14, so 1995-03-14. Nothing is range-checked: a stored month of 0 or
// 15 is printed as it stands.
std::string DateText(std::uint16_t date) {
  if (date == 0) return "-";  // no date was stored
  // The largest year is 1980 + 127 = 2107, so the text is 10 characters and its terminator at
  // most.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

// Two items of one stored name: the name means the later one, an earlier one
// is reached by its number (--number). What `list` says of each earlier one.
std::string NamesakeText(const HostText& host, const std::string& name, int number, int later) {
  return "items " + std::to_string(number) + " and " + std::to_string(later) +
         " are both stored as " + host.Shown(name) + ": the name means item " +
         std::to_string(later) + ", --number " + std::to_string(number) + " reaches item " +
         std::to_string(number);
}

// The operands and options of tvo list, as CLI11 fills them.
struct ListOptions {
  std::string packet;
  std::vector<std::string> masks;
};

// Parses the masks, walks the directory, prints the matching rows, then reads the trailer. Damage
// in the directory or a trailer that can't be read ends in Failed, after the rows are out; an odd
// but readable trailer and repeated names only warn and leave the result at 0.
int RunList(const ListOptions& options, const HostText& host) {
  PacketArchive archive;
  ItemList items;
  MaskList masks;
  if (!ParseMasks(host, options.masks, masks)) return 1;
  if (!OpenArg(archive, options.packet, Mode::kRead)) return 1;
  // The items read before any damage are listed all the same.
  archive.ReadDirectory(items, {});
  // Kept from directly after the walk, so that the choices below rest on how the walk ended and
  // not on later calls on the archive.
  const std::uint16_t status = archive.ArchiveStatus;
  // Asked only after a complete walk: in a damaged packet the item a mask names may lie beyond the
  // point reached. It comes before the first row, so a mask without a match prints no list at all.
  if (status == 0) {
    if (const auto none = Unmatched(items, masks, options.masks); !none.empty())
      return Failed(options.packet, "no item matches " + Joined(none));
  }
  int n = 0;
  for (const ItemNode& node : items.Nodes) {
    const ItemHeader& h = node.Header;
    // Counted before the masks are applied, so a row shows the item's place in the packet: if only
    // the third item matches, its row says 3. After the loop n is the number of items read, which
    // DirectoryFault needs to name the place of the damage.
    ++n;
    if (!archive::MatchAnyMask(h.StoredName.Text(), masks)) continue;
    const std::string method(h.MethodId.begin(), h.MethodId.end());
    std::printf("%4d %s %s %8d %8d %-10s %s %s %s\n", n,
                host.ShownPadded(h.StoredName.Text(), 12).c_str(), host.Shown(method).c_str(),
                h.PackedSize, h.UnpackedSize, DateText(h.FileDate).c_str(), KeyText(h.Key).c_str(),
                host.ShownPadded(h.PacketName.Text(), 12).c_str(),
                host.Shown(h.Subject.Text()).c_str());
  }
  // Standard output may be buffered when it is not a terminal; flushing puts the rows ahead of any
  // error text that follows.
  std::fflush(stdout);
  if (status != 0) {
    // A file that ends too early gets its own text; the place and status text is the fallback for
    // when CutShortText returns nothing.
    if (std::string cut = CutShortText(archive, OperandPath(options.packet), items, status);
        !cut.empty())
      return Failed(options.packet, cut);
    // Where the walk stopped, as tvo test names it.
    const std::string place = archive::DirectoryFault(status, n).Text();
    return Failed(options.packet, (place.empty() ? "" : place + ": ") + errors::StatusText(status));
  }
  // The trailer as the installer takes it: the file's last 129 bytes.
  const archive::TrailerReport report = archive::ReadTrailerReport(archive, archive.ReadPosition());
  // Must come before the next test, which takes the same status whatever the gap is and would
  // report this case as a trailer not found.
  if (report.status == archive::kStatusNotPacket && report.gap < 0)
    return Failed(options.packet, "trailer: " + report.PlaceText());
  if (report.status == archive::kStatusNotPacket) {
    return Failed(options.packet,
                  "trailer: not found (no maker word in the file's last 129 bytes)");
  }
  if (report.status != 0)
    return Failed(options.packet, "trailer: " + errors::StatusText(report.status));
  // The count shown is the trailer's own, even where it differs from the items walked; the warning
  // from CountText tells of the difference.
  std::printf("Title: %s\nItems: %u\n", host.Shown(report.trailer.Title.Text()).c_str(),
              report.trailer.ItemCount);
  if (std::string place = report.PlaceText(); !place.empty())
    Warn(options.packet, "trailer " + place);
  if (std::string count = report.CountText(items.Count()); !count.empty())
    Warn(options.packet, "trailer " + count);
  // Holds one entry per item in list order: the number of a later item with the same stored name,
  // or 0 when there is none.
  const std::vector<int> later = archive::LaterNamesakes(items);
  int number = 0;
  for (const ItemNode& node : items.Nodes) {
    // The index counts from 0 and the message from 1, so the increment serves both. For items A,
    // B, A the first pass reads later[0] = 3 and leaves number at 1, giving "items 1 and 3".
    const int after = later[static_cast<std::size_t>(number++)];
    // Namesakes that the masks leave out of the list are not warned about.
    if (after != 0 && archive::MatchAnyMask(node.Header.StoredName.Text(), masks))
      Warn(options.packet, NamesakeText(host, node.Header.StoredName.Text(), number, after));
  }
  return 0;
}

}  // namespace

void RegisterListCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd =
      app.add_subcommand("list", "List the items of a packet, then its title and item count");
  cmd->alias("l");
  cmd->footer(
      "Lists all items, or those the masks name. Names and texts are shown in UTF-8, the\n"
      "method id as stored. A trailer that counts other items, or that does not follow the\n"
      "EndMarker directly, is listed all the same (the installer takes it), with a warning\n"
      "on stderr; tvo test reports it as a fault. A date of 0 shows as -.\n" +
      std::string(kMaskHelp) + "\n" + kShownHelp);
  auto options = std::make_shared<ListOptions>();
  cmd->add_option("PACKET", options->packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", options->masks, "stored names; * any run of characters, ? one");
  // Only the options are shared; exit_code and host are held by reference and must still exist
  // when CLI11 runs the callback.
  cmd->callback([options, &exit_code, &host] { exit_code = RunList(*options, host); });
}

}  // namespace tavo::app
