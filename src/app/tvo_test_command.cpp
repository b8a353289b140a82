// tvo test PACKET...: every header, item and trailer of each packet checked.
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
using archive::ItemList;
using archive::PacketArchive;
using Mode = platform::DosFile::Mode;

// Only exactly 1 takes the singular, so an empty packet reads "0 items".
std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The operands and options of tvo test, as CLI11 fills them.
struct TestOptions {
  std::vector<std::string> packets;
  bool exact = false;
};

// Checks each packet by itself with a fresh archive and fault record. A faulty one sets the result
// to 1 and the loop goes on, so one run reports on every operand.
int RunTest(const TestOptions& options, const HostText& host) {
  int result = 0;
  for (const std::string& arg : options.packets) {
    PacketArchive archive;
    const std::string path = OperandPath(arg);
    int count = 0;
    archive::PacketFault fault;
    std::uint16_t status =
        archive::CheckPacket(archive, path, count, &fault, {.exact = options.exact});
    if (status == 0) {
      std::printf("%s: ok, %s\n", arg.c_str(), Counted(count, "item", "items").c_str());
      // Sends the ok line out before a later packet's fault is reported, which keeps the reports
      // in operand order when both streams share one destination.
      std::fflush(stdout);
      continue;
    }
    // An item's name goes through host.Shown to be readable on the host; the other places are
    // worded by the fault itself.
    const std::string place = fault.place == archive::PacketFault::Place::kItem
                                  ? "item " + host.Shown(fault.item)
                                  : fault.Text();
    // CheckPacket's status alone doesn't say whether the file was cut short, so for these two
    // places the directory is walked again to collect what CutShortText needs. The other places go
    // straight to the general message.
    if (fault.place == archive::PacketFault::Place::kHeader ||
        fault.place == archive::PacketFault::Place::kItem) {
      // A file that ends too early says so, wherever the walk stopped.
      ItemList items;
      archive.OpenPacket(path, Mode::kRead);
      // If the packet doesn't open this time, items stays empty and ArchiveStatus holds the
      // reason, which is what CutShortText then gets. The status of the check itself is kept apart
      // for the message below.
      if (archive.ArchiveStatus == 0) archive.ReadDirectory(items, {});
      const std::string cut = CutShortText(archive, path, items, archive.ArchiveStatus);
      archive.ClosePacket();
      if (!cut.empty()) {
        Fail(arg, cut);
        result = 1;
        continue;
      }
    }
    // The most specific text wins: the fault's own detail, then for a fault of the packet as a
    // whole the operand's error text, which can name the path, and otherwise the plain status
    // text.
    std::string text = !fault.detail.empty() ? fault.detail
                       : fault.place == archive::PacketFault::Place::kPacket
                           ? OperandErrorText(path, status)
                           : errors::StatusText(status);
    Fail(arg, (place.empty() ? "" : place + ": ") + text);
    result = 1;
  }
  return result;
}

}  // namespace

void RegisterTestCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand(
      "test", "Check every header, unpack every item against its CRC-16 and check the trailer");
  cmd->alias("t");
  cmd->footer(
      "Exit 1 when any fault is found: a bad header, an item whose bytes fail their CRC-16,\n"
      "a trailer without the maker word, not directly behind the EndMarker or counting\n"
      "other items. LZHUF streams of any -lh1- encoder pass: the CRC-16 proves the bytes.\n"
      "--exact also asks for this encoder's own packed form.\n" +
      std::string(kShownHelp));
  auto options = std::make_shared<TestOptions>();
  cmd->add_option("PACKET", options->packets, "packet files (host paths)")->required();
  cmd->add_flag(
      "--exact", options->exact,
      "also require every LZHUF item to pack again to exactly its stored bytes with this\n"
      "encoder (\"packs differently from this encoder\" otherwise)");
  // Runs once the operands are parsed, so the options are read through the pointer then and not
  // copied here, while they are still empty.
  cmd->callback([options, &exit_code, &host] { exit_code = RunTest(*options, host); });
}

}  // namespace tavo::app
