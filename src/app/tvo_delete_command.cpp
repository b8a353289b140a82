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

}  // namespace

void RegisterDeleteCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("delete", "Remove the items the masks name from a packet");
  cmd->alias("d");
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
    if (!LoadPacket(archive, *packet, all, Mode::kReadWrite)) return;
    PacketTrailer trailer;
    archive.ReadTrailer(trailer);
    if (archive.ArchiveStatus != 0) return Fail(*packet, errors::StatusText(archive.ArchiveStatus));
    if (const auto none = Unmatched(all, masks, *masks_text); !none.empty())
      return Fail(*packet, "no item matches " + Joined(none));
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

}  // namespace tavo::app
