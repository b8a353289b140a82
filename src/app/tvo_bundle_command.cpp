// tvo bundle INSTALLER ARCHIVE -o OUT [--force]: the shipped installer, its
// executable image with the release archive behind it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "archive/file_mask.h"
#include "archive/item_node.h"
#include "archive/packet_archive.h"
#include "errors/status_text.h"
#include "installer/payload.h"
#include "installer/snippet_merge.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"

namespace tavo::app {
namespace {

struct BundleOptions {
  std::string installer;
  std::string archive;
  std::string out;
  bool force = false;
  bool unchecked = false;
};

void Fail(const std::string& text) { std::fprintf(stderr, "tvo: bundle: %s\n", text.c_str()); }

// Reads `count` bytes of a file from its start (all of it when count < 0).
bool ReadFile(const std::string& path, std::int64_t count, std::vector<char>& bytes) {
  platform::DosFile file;
  if (file.Open(platform::LiteralPath(path), platform::DosFile::Mode::kRead) != 0) return false;
  bytes.clear();
  char piece[65536];
  while (count < 0 || static_cast<std::int64_t>(bytes.size()) < count) {
    std::size_t want = sizeof piece;
    if (count >= 0)
      want = std::min<std::int64_t>(want, count - static_cast<std::int64_t>(bytes.size()));
    std::size_t got = 0;
    if (file.Read(piece, want, got) != 0) return false;
    bytes.insert(bytes.end(), piece, piece + got);
    if (got < want) return count < 0;
  }
  return true;
}

// Whether the release reads as a packet whose items unpack whole and are
// installed as they stand: an installer with anything else behind it stops
// at its first step, and it keeps a snippet only up to its first byte 26.
// "" when it does, else what is wrong.
std::string PacketProblem(const std::string& path) {
  const HostText host;
  const std::string literal = platform::LiteralPath(path);
  archive::PacketArchive archive;
  archive.OpenPacket(literal, platform::DosFile::Mode::kRead);
  if (archive.ArchiveStatus != 0) return OperandErrorText(literal, archive.ArchiveStatus);
  archive::ItemList items;
  archive.ReadDirectory(items, {});
  if (archive.ArchiveStatus != 0) return errors::StatusText(archive.ArchiveStatus);
  for (const archive::ItemNode& node : items.Nodes) {
    std::int64_t at = 0, cut = -1;
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      if (cut < 0) {
        if (const void* end = std::memchr(data, installer::kEndOfText, count))
          cut = at + (static_cast<const std::uint8_t*>(end) - data);
      }
      at += static_cast<std::int64_t>(count);
    });
    archive.ExtractItem(node, "");
    const std::string item = "item " + host.Shown(node.Header.StoredName.Text()) + ": ";
    if (archive.ArchiveStatus != 0) return item + errors::StatusText(archive.ArchiveStatus);
    if (cut >= 0 && cut + 1 < at) {
      return item + "byte 26 (end of text) at offset " + std::to_string(cut) + " of " +
             std::to_string(at) + ": the installer keeps the text only up to it";
    }
  }
  archive.ClosePacket();
  return {};
}

int RunBundle(const BundleOptions& o) {
  std::int64_t file_size = 0;
  std::int64_t image_size = 0;
  installer::MeasureImage(o.installer, file_size, image_size);
  std::vector<char> image;
  if (file_size == 0 && !ReadFile(o.installer, 0, image)) {
    Fail("cannot read " + o.installer);
    return 1;
  }
  if (image_size <= 0) {
    Fail(o.installer + " is not an executable image");
    return 1;
  }
  if (image_size > file_size) {
    Fail(o.installer + " is shorter than its image says (" + std::to_string(file_size) + " of " +
         std::to_string(image_size) + " bytes)");
    return 1;
  }
  // Only the image: a release already behind the installer is left out.
  if (!ReadFile(o.installer, image_size, image)) {
    Fail("cannot read " + o.installer);
    return 1;
  }
  std::vector<char> archive;
  if (!ReadFile(o.archive, -1, archive)) {
    Fail("cannot read " + o.archive);
    return 1;
  }
  if (archive.empty()) {
    Fail(o.archive + " is empty");
    return 1;
  }
  // Refused unless asked for: a damaged release is how the installer's own
  // failure paths are tried out.
  if (const std::string problem = PacketProblem(o.archive); !problem.empty()) {
    if (!o.unchecked) {
      Fail(o.archive + ": " + problem + " (--unchecked bundles it all the same)");
      return 1;
    }
    Fail("warning: " + o.archive + ": " + problem);
  }
  if (platform::KindOf(platform::LiteralPath(o.out)) != platform::EntryKind::kNone && !o.force) {
    Fail(o.out + " exists (--force replaces it)");
    return 1;
  }

  // Written beside the target under a name of its own, then renamed over it,
  // so that OUT is either the old file or the whole new one.
  std::random_device random;
  const std::size_t name_at = o.out.rfind('/') + 1;  // 0 without a directory part
  const std::string work = o.out.substr(0, name_at) + "." + o.out.substr(name_at) + ".bundle-" +
                           std::to_string(random());
  platform::DosFile file;
  if (file.CreateNew(platform::LiteralPath(work)) != 0) {
    Fail("cannot create " + work);
    return 1;
  }
  bool ok = file.Write(image.data(), image.size()) == 0 &&
            file.Write(archive.data(), archive.size()) == 0;
  ok = file.Close() == 0 && ok;
  if (ok) ok = platform::MakeExecutable(platform::LiteralPath(work)) == 0;
  if (ok)
    ok = platform::RenameFile(platform::LiteralPath(work), platform::LiteralPath(o.out), true) == 0;
  if (!ok) {
    platform::DeleteFile(platform::LiteralPath(work));
    Fail("cannot write " + o.out);
    return 1;
  }
  std::printf("%s: image %lld bytes, release %zu bytes\n", o.out.c_str(),
              static_cast<long long>(image.size()), archive.size());
  return 0;
}

}  // namespace

void RegisterBundleCommand(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<BundleOptions>();
  CLI::App* cmd = app.add_subcommand(
      "bundle", "Write the installer with a release archive behind it, as an executable file");
  cmd->add_option("INSTALLER", options->installer, "the installer program (tavo-update)")
      ->required();
  cmd->add_option("ARCHIVE", options->archive, "the release: a packet file of update items")
      ->required();
  cmd->add_option("-o,--output", options->out, "the file to write")->required();
  cmd->add_flag("--force", options->force, "replace OUT when it exists");
  cmd->add_flag("--unchecked", options->unchecked,
                "bundle ARCHIVE even when it is no packet, an item fails to unpack or holds a\n"
                "byte 26 before its end (the installer keeps a text only up to its first 26)");
  cmd->footer(
      "ARCHIVE must read as a packet whose items unpack whole, none holding a byte 26 (end of\n"
      "text) before its end: the installer stops on a damaged release and cuts such a text.");
  cmd->callback([options, &exit_code] { exit_code = RunBundle(*options); });
}

}  // namespace tavo::app
