// tvo cat PACKET NAME: one item's bytes on standard output.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "errors/status_text.h"

namespace tavo::app {

namespace {
using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using Mode = platform::DosFile::Mode;

// Items up to this size are unpacked into memory by cat.
constexpr std::int32_t kCatInMemory = 64 * 1024 * 1024;

// The operands and options of tvo cat, as CLI11 fills them.
struct CatOptions {
  std::string packet;
  std::optional<std::string> name;  // the item by its stored name
  int number = 0;                   // else by its number in tvo list
};

int RunCat(const CatOptions& options, const HostText& host) {
  if (!options.name && options.number == 0) return Failed("cat", "NAME or --number is required");
  PacketArchive archive;
  ItemList all;
  MaskList masks;
  if (options.name) {
    std::string name;
    if (!host.ToCp437(*options.name, *options.name, name)) return 1;
    archive::AddNameMask(name, masks);
  }
  if (!LoadPacket(archive, options.packet, all, Mode::kRead)) return 1;
  const ItemNode* chosen = nullptr;
  if (!options.name) {
    chosen = NumberedItem(all, options.number);
    if (chosen == nullptr)
      return Failed(options.packet, "no item " + std::to_string(options.number) +
                                        " (the packet holds " + std::to_string(all.Count()) + ")");
  } else {
    // An item whose name a later one bears is not what the name means.
    const std::vector<int> later = archive::LaterNamesakes(all);
    std::size_t i = 0;
    for (const ItemNode& each : all.Nodes) {
      if (later[i++] == 0 && archive::MatchAnyMask(each.Header.StoredName.Text(), masks)) {
        chosen = &each;
        break;
      }
    }
    if (chosen == nullptr) return Failed(options.packet, "no item matches " + *options.name);
  }
  const ItemNode& node = *chosen;
  const std::string shown = host.Shown(node.Header.StoredName.Text());
  // Nothing reaches standard output before the item's CRC-16 has passed:
  // bytes written to a file or a pipe cannot be taken back. An item is
  // unpacked into memory; one that says it is larger is unpacked twice,
  // first only to check it.
  std::string bytes;
  const bool in_memory = node.Header.UnpackedSize <= kCatInMemory;
  archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
    if (in_memory) bytes.append(reinterpret_cast<const char*>(data), count);
  });
  archive.ExtractItem(node, "");
  if (archive.ArchiveStatus != 0) return Failed(shown, errors::StatusText(archive.ArchiveStatus));
  bool written = true;
  if (in_memory) {
    written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  } else {
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      if (written) written = std::fwrite(data, 1, count, stdout) == count;
    });
    archive.ExtractItem(node, "");
    if (archive.ArchiveStatus != 0) return Failed(shown, errors::StatusText(archive.ArchiveStatus));
  }
  if (std::fflush(stdout) != 0 || !written) return Failed("standard output", "write failed");
  return 0;
}

}  // namespace

void RegisterCatCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("cat", "Write one item's bytes to standard output");
  cmd->alias("p");
  cmd->footer(
      "The item is the first whose whole stored name NAME matches, in any case: * any run of\n"
      "characters, ? exactly one. Of two items of one stored name the name means the later;\n"
      "--number N takes the item of that number in tvo list instead.");
  auto options = std::make_shared<CatOptions>();
  cmd->add_option("PACKET", options->packet, "packet file (a host path)")->required();
  auto* name_option = cmd->add_option("NAME", options->name,
                                      "stored name of the item; * any run of characters, ? one");
  auto* number_option =
      cmd->add_option("-n,--number", options->number, "the item of this number in tvo list");
  name_option->excludes(number_option);
  number_option->excludes(name_option);
  cmd->callback([options, &exit_code, &host] { exit_code = RunCat(*options, host); });
}

}  // namespace tavo::app
