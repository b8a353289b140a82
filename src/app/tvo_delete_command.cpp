// tvo delete PACKET MASK...: items removed from a packet.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "errors/status_text.h"

namespace tavo::app {

namespace {
using archive::ItemList;
using archive::MaskList;
using archive::PacketArchive;
using archive::PacketTrailer;
using Mode = platform::DosFile::Mode;

// The operands and options of tvo delete, as CLI11 fills them.
struct DeleteOptions {
  std::string packet;
  std::vector<std::string> masks;
};

int RunDelete(const DeleteOptions& options, const HostText& host) {
  PacketArchive archive;
  MaskList masks;
  if (!ParseMasks(host, options.masks, masks)) return 1;
  ItemList all;
  if (!LoadPacket(archive, options.packet, all, Mode::kReadWrite)) return 1;
  PacketTrailer trailer;
  archive.ReadTrailer(trailer);
  if (archive.ArchiveStatus != 0)
    return Failed(options.packet, errors::StatusText(archive.ArchiveStatus));
  if (const auto none = Unmatched(all, masks, options.masks); !none.empty())
    return Failed(options.packet, "no item matches " + Joined(none));
  archive.SetRewriteTrailer(trailer);
  WatchLock(archive, options.packet);
  archive.DeleteItems(masks);
  if (archive.ArchiveStatus != 0) return Failed(options.packet, RewriteFailure(archive));
  // Said from what the rewrite did under the packet's lock: an item another
  // program added while the delete waited keeps the packet.
  if (!Exists(OperandPath(options.packet)))
    std::printf("%s: no items left, packet removed\n", options.packet.c_str());
  return 0;
}

}  // namespace

void RegisterDeleteCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("delete", "Remove the items the masks name from a packet");
  cmd->alias("d");
  cmd->footer(
      "When no item is left the packet file is removed, in one step: no packet without\n"
      "items is ever on disk.\n" +
      std::string(kMaskHelp));
  auto options = std::make_shared<DeleteOptions>();
  cmd->add_option("PACKET", options->packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", options->masks, "stored names; * any run of characters, ? one")
      ->required();
  cmd->callback([options, &exit_code, &host] { exit_code = RunDelete(*options, host); });
}

}  // namespace tavo::app
