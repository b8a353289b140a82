// tvo extract PACKET [MASK...]: items written as files into a directory.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/tvo_archive_shared.h"
#include "app/tvo_commands.h"
#include "app/tvo_host.h"
#include "errors/status_text.h"
#include "platform/dos_error.h"
#include "platform/end_signals.h"
#include "platform/host_drive.h"
#include "platform/private_dir.h"
#include "platform/work_file.h"

namespace tavo::app {

namespace {
using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using Mode = platform::DosFile::Mode;

// Why a stored name may not become a file of the target directory as it
// is; "" when it may. `file_name` is the name the file would get.
std::string NameRefusal(const HostText& host, const std::string& stored,
                        const std::string& file_name) {
  if (stored.empty()) return "the name is empty";
  // Neither of these two holds a separator, so the folder test below would let them through.
  if (stored == "." || stored == "..") return "the name is " + stored + ", a directory";
  // Both separators count: a backslash divides folders in DOS names and a slash on POSIX hosts, so
  // a name with either could point outside the target directory.
  if (stored.find_first_of("\\/") != std::string::npos)
    return "the name holds a folder (only plain names are extracted; tvo cat writes the item "
           "anywhere)";
  if (stored.find(':') != std::string::npos) return "the name holds a drive letter's ':'";
  // Tested on the form that reaches the disk, not on the stored bytes: in a UTF-8 locale a stored
  // 07h has become a printing glyph and passes, elsewhere it is still a raw 07h and is refused as
  // \x07.
  if (const std::string control = host.ControlIn(file_name); !control.empty()) {
    return "the name holds the control character " + control +
           (host.Utf8() ? "" : " (in a UTF-8 locale it is written as its code page 437 glyph)");
  }
  return {};
}

// The operands and options of tvo extract, as CLI11 fills them.
struct ExtractOptions {
  std::string packet;
  std::vector<std::string> masks;
  std::vector<int> numbers;
  std::string dir = ".";
  bool force = false;
};

// Works in stages: choose the items, refuse bad names, make the directory, unpack each item into a
// work file, then rename or link the work files into place. Targets are touched only in that last
// stage, so an earlier return leaves existing files as they were.
int RunExtract(const ExtractOptions& options, const HostText& host) {
  PacketArchive archive;
  ItemList all;
  MaskList masks;
  // Masks are converted before the packet is opened, so one that cannot be converted ends the
  // command first.
  if (!ParseMasks(host, options.masks, masks)) return 1;
  if (!LoadPacket(archive, options.packet, all, Mode::kRead)) return 1;
  // One mask that matches nothing fails the whole command, even when other masks or --number would
  // have picked items.
  if (const auto none = Unmatched(all, masks, options.masks); !none.empty())
    return Failed(options.packet, "no item matches " + Joined(none));
  // These point into all.Nodes, so the list must stay unchanged until the last item is unpacked.
  std::vector<const ItemNode*> items;
  // With --number alone the list starts empty; with neither masks nor numbers the empty mask list
  // stands for all items. So "-n 3" takes item 3 alone, while "*.TXT -n 3" takes the matching
  // items and item 3.
  if (!options.masks.empty() || options.numbers.empty()) items = Matching(all, masks);
  for (int number : options.numbers) {
    const ItemNode* node = NumberedItem(all, number);
    if (node == nullptr)
      return Failed(options.packet, "no item " + std::to_string(number) + " (the packet holds " +
                                        std::to_string(all.Count()) + ")");
    // An item already picked by a mask or an earlier --number must not go in twice, or the
    // namesake test below would refuse it against itself.
    if (std::find(items.begin(), items.end(), node) == items.end()) items.push_back(node);
  }
  if (items.empty()) return Failed(options.packet, "no item matches " + Joined(options.masks));
  // Two items that would be written under one name: neither is.
  {
    // Keyed on the stored bytes, so names that differ only in case count as two names.
    std::map<std::string, const ItemNode*> by_name;
    // Namesakes cannot be told apart by name, so the position is found by address, counting from
    // 1.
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
        // "-n 5 -n 2" can meet item 5 first; the swap makes the message say "items 2 and 5".
        if (a > b) std::swap(a, b);
        return Failed(host.Shown(node->Header.StoredName.Text()),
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
      return Failed(stored.empty() ? "(empty name)" : host.Shown(stored), "refused: " + refusal);
  }
  const std::string dir_path = OperandPath(options.dir);
  // A missing directory is made, with those above it; the ones made go
  // again when the extract fails.
  std::vector<std::string> made;
  // Climbs from the target towards the root until a directory exists. For "out/a/b/" with only
  // "out" present it records "out/a/b/", strips the slash, cuts to "out/a", records that, cuts to
  // "out" and stops. An absolute path is cut down to "/" and not to "", while a relative one
  // without a slash ends as "", which also stops the loop.
  for (std::string up = options.dir; !up.empty() && !Exists(OperandPath(up));) {
    made.push_back(OperandPath(up));
    while (up.size() > 1 && up.back() == '/') up.pop_back();
    const std::size_t slash = up.rfind('/');
    up = slash == std::string::npos ? "" : up.substr(0, slash == 0 ? 1 : slash);
  }
  if (!made.empty()) {
    if (int rc = platform::MakeDirectories(dir_path, 0777); rc != 0)
      return Failed(options.dir, OperandErrorText(dir_path, static_cast<std::uint16_t>(rc)));
  }
  auto unmake = [&] {
    // The deepest directory was recorded first, so each one has lost its subdirectories by the
    // time its turn comes. Directories that already existed are not in the list.
    for (const std::string& d : made) platform::RemoveDir(platform::HostPath(d));
  };
  std::uint8_t attributes = 0;
  if (!platform::GetAttributes(dir_path, attributes))
    return Failed(options.dir, "No such file or directory");
  // The climb above asks only whether a path exists, which a plain file satisfies too.
  if ((attributes & platform::kAttrDirectory) == 0) return Failed(options.dir, "Not a directory");
  // "out" and "out/" both give "out/", and "/" stays as it is, so a file name can be appended
  // directly.
  const std::string dir = options.dir.back() == '/' ? options.dir : options.dir + "/";
  // Every item is unpacked beside its target first; only when all of them
  // came out whole do they take their names, so that a damaged packet
  // leaves no file behind.
  struct Done {
    std::string temp, target, shown;
    platform::RemovalOnSignal removal;  // the temporary file, should a signal end tvo
  };
  std::vector<Done> done;
  auto drop_all = [&] {
    // Files go before directories, since a directory that still holds a work file cannot be
    // removed.
    for (const Done& d : done) platform::DeleteFile(d.temp);
    unmake();
  };
  for (const ItemNode* item : items) {
    const ItemNode& node = *item;
    const std::string shown = host.Shown(node.Header.StoredName.Text());
    const std::string file_name = host.FileName(node.Header.StoredName.Text());
    const std::string target = OperandPath(dir + file_name);
    // Catches the usual clash before unpacking; a file that appears later is still met by LinkFile
    // in the last loop.
    if (!options.force && Exists(target)) {
      drop_all();
      return Failed(shown, "exists (use --force to overwrite)");
    }
    // A work file of this process's own beside the target: another
    // extract into the same folder writes its own.
    platform::DosFile out;
    std::string temp_host;
    platform::RemovalOnSignal removal;
    if (int rc = platform::MakeWorkFile(platform::HostPath(target), out, temp_host, removal);
        rc != 0) {
      // This item is not in done yet, so only the work files of earlier items are dropped.
      drop_all();
      return Failed(shown, OperandErrorText(target, static_cast<std::uint16_t>(rc)));
    }
    // MakeWorkFile answers with a host path, while the delete, rename and link calls below are
    // given the LiteralPath form.
    const std::string temp = platform::LiteralPath(temp_host);
    // Recorded before unpacking, so that drop_all also removes this file if its own item fails.
    // The removal guard moves along and so outlives this pass of the loop.
    done.push_back({temp, target, shown, std::move(removal)});
    int write_error = 0;
    // The sink returns nothing, so a write error is carried out in write_error; after the first
    // one further data is discarded. It refers to this pass's locals, which is why each pass sets
    // a new sink before ExtractItem.
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      if (write_error == 0) write_error = out.Write(data, count);
    });
    archive.ExtractItem(node, "");
    std::uint16_t status = archive.ArchiveStatus;
    // The first failure wins, in the order unpack, write, timestamp, close.
    if (status == 0) status = static_cast<std::uint16_t>(write_error);
    if (status == 0)
      status =
          static_cast<std::uint16_t>(out.SetTimestamp(node.Header.FileDate, node.Header.FileTime));
    // Closed whatever the status, before the file is deleted or renamed, and its result counts
    // because a write can fail as late as the close.
    int close_rc = out.Close();
    if (status == 0) status = static_cast<std::uint16_t>(close_rc);
    if (status != 0) {
      drop_all();
      return Failed(shown, errors::StatusText(status));
    }
  }
  bool ok = true;
  // One failed target does not stop the loop: the remaining files still take their names, and ok
  // only turns the exit code to 1.
  for (const Done& d : done) {
    // Without --force an existing file is never replaced: the link fails.
    int rc = options.force ? platform::RenameFile(d.temp, d.target, true)
                           : platform::LinkFile(d.temp, d.target);
    // After a link the work name is a second name of the finished file and must go; after a
    // failure it is a leftover; after a rename it is already gone, and the result is ignored.
    platform::DeleteFile(d.temp);
    if (rc != 0) {
      Fail(d.shown, rc == platform::kDosAccessDenied && Exists(d.target)
                        ? "exists (use --force to overwrite)"
                        : OperandErrorText(d.target, static_cast<std::uint16_t>(rc)));
      ok = false;
    } else {
      std::printf("%s\n", d.shown.c_str());
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

void RegisterExtractCommand(CLI::App& app, int& exit_code, const HostText& host) {
  auto* cmd = app.add_subcommand("extract",
                                 "Write the items (all, or those the masks name) into a directory");
  cmd->alias("x");
  cmd->footer(
      "Each item becomes a file of its stored name, in UTF-8, in the directory, which is made\n"
      "when missing. Nothing is written when any item fails; an existing file is replaced\n"
      "only with --force. A name that holds a folder, is empty or holds a control character\n"
      "is refused (tvo cat writes such an item where you like). Of two items of one stored\n"
      "name the name means the later; --number N takes an item by the number tvo list gives\n"
      "it, and items that would be written under one name are refused (nothing is written).\n" +
      std::string(kMaskHelp) + "\n" + kShownHelp);
  auto options = std::make_shared<ExtractOptions>();
  cmd->add_option("PACKET", options->packet, "packet file (a host path)")->required();
  cmd->add_option("MASK", options->masks, "stored names; * any run of characters, ? one");
  cmd->add_option("-d,--dir", options->dir,
                  "target directory, a host path, made when missing (default: the current one)");
  cmd->add_flag("--force", options->force, "overwrite existing files");
  // A vector option would otherwise swallow the arguments after it; with one value per flag, "-n 2
  // -n 5" gives {2, 5}.
  cmd->add_option("-n,--number", options->numbers,
                  "also (without masks: only) the item of this number in tvo list; repeatable")
      ->allow_extra_args(false);
  // options is captured by value, which keeps the struct alive until CLI11 runs the callback;
  // exit_code and host are references and must outlive the parse.
  cmd->callback([options, &exit_code, &host] { exit_code = RunExtract(*options, host); });
}

}  // namespace tavo::app
