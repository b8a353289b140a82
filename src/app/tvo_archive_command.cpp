// tvo list, test, extract, cat, add, delete and key: the packet commands.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/tvo_commands.h"
#include "archive/crc.h"
#include "archive/file_mask.h"
#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "archive/packet_check.h"
#include "errors/status_text.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::app {

namespace {
using archive::ItemHeader;
using archive::ItemList;
using archive::ItemNode;
using archive::MaskList;
using archive::PacketArchive;
using archive::PacketTrailer;

void Fail(const std::string& name, const std::string& text) {
  std::cerr << "tvo: " << name << ": " << text << "\n";
}

// A path from the command line as the archive takes it: a relative host path
// stays relative (so its length is not limited), an absolute one becomes the
// DOS path on drive C:. Empty when it lies outside drive C:.
std::string DosArgument(const std::string& arg) {
  if (!arg.empty() && arg[0] == '/') return platform::DosPath(arg);
  std::string dos = arg;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

bool Exists(const std::string& dos_path) {
  std::uint8_t attributes = 0;
  return platform::GetAttributes(dos_path, attributes);
}

std::string DateText(std::uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return text;
}

std::string KeyText(std::uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

using Mode = platform::DosFile::Mode;

// The text for a file that could not be opened: a directory is named as such
// (the system only says that access is denied).
std::string OpenFailText(const std::string& dos_path, std::uint16_t status) {
  std::uint8_t attributes = 0;
  if (status == platform::kDosAccessDenied && platform::GetAttributes(dos_path, attributes) &&
      (attributes & platform::kAttrDirectory) != 0) {
    return "is a directory";
  }
  return errors::StatusText(status);
}

// Opens a packet, for reading only unless it is to be changed; false (with
// the error shown) when that fails.
bool OpenArg(PacketArchive& archive, const std::string& arg, Mode mode) {
  std::string name = DosArgument(arg);
  if (name.empty()) {
    Fail(arg, "outside drive C:");
    return false;
  }
  archive.OpenPacket(name, mode);
  if (archive.ArchiveStatus != 0) {
    Fail(arg, OpenFailText(name, archive.ArchiveStatus));
    return false;
  }
  return true;
}

// Opens a packet and reads its whole directory; false (with the error
// shown) when that fails.
bool LoadPacket(PacketArchive& archive, const std::string& arg, ItemList& items, Mode mode) {
  if (!OpenArg(archive, arg, mode)) return false;
  archive.ReadDirectory(items, {});
  if (archive.ArchiveStatus != 0) {
    Fail(arg, errors::StatusText(archive.ArchiveStatus));
    return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The items of `all` the masks name, in packet order; all of them without masks.
std::vector<const ItemNode*> Matching(const ItemList& all, const MaskList& masks) {
  std::vector<const ItemNode*> out;
  for (const ItemNode& node : all.Nodes) {
    if (archive::MatchAnyMask(node.Header.StoredName.Text(), masks)) out.push_back(&node);
  }
  return out;
}

// A stored name that may be written into the target directory as it is.
bool SafeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos && name.find('\0') == std::string::npos;
}

void AddList(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("list", "List the items of a packet, then its title and item count");
  auto packet = std::make_shared<std::string>();
  cmd->add_option("PACKET", *packet, "packet file")->required();
  cmd->callback([packet, &exit_code] {
    exit_code = 1;
    PacketArchive archive;
    ItemList items;
    if (!OpenArg(archive, *packet, Mode::kRead)) return;
    // The items read before any damage are listed all the same.
    archive.ReadDirectory(items, {});
    const std::uint16_t status = archive.ArchiveStatus;
    int n = 0;
    for (const ItemNode& node : items.Nodes) {
      const ItemHeader& h = node.Header;
      std::printf("%4d %-12s -tv%c- %8d %8d %s %s %-12s %s\n", ++n, h.StoredName.Text().c_str(),
                  h.MethodDigit(), h.PackedSize, h.UnpackedSize, DateText(h.FileDate).c_str(),
                  KeyText(h.Key).c_str(), h.PacketName.Text().c_str(), h.Subject.Text().c_str());
    }
    std::fflush(stdout);
    if (status != 0) {
      Fail(*packet, errors::StatusText(status));
      return;
    }
    PacketTrailer trailer;
    if (std::uint16_t bad = archive::CheckTrailer(archive, archive.ReadPosition(), items.Count(), trailer);
        bad != 0) {
      Fail(*packet, "trailer: " + errors::StatusText(bad));
      return;
    }
    std::printf("Title: %s\nItems: %u\n", trailer.Title.Text().c_str(), trailer.ItemCount);
    exit_code = 0;
  });
}

void AddTest(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand(
      "test", "Check every header, unpack every item against its CRC-16 and check the trailer");
  auto packets = std::make_shared<std::vector<std::string>>();
  cmd->add_option("PACKET", *packets, "packet files")->required();
  cmd->callback([packets, &exit_code] {
    exit_code = 0;
    for (const std::string& arg : *packets) {
      PacketArchive archive;
      std::string name = DosArgument(arg);
      int count = 0;
      archive::PacketFault fault;
      std::uint16_t status = name.empty() ? 3 : archive::CheckPacket(archive, name, count, &fault);
      if (status == 0) {
        std::printf("%s: ok, %d items\n", arg.c_str(), count);
        std::fflush(stdout);
      } else {
        const std::string place = fault.Text();
        Fail(arg, (place.empty() ? "" : place + ": ") + OpenFailText(name, status));
        exit_code = 1;
      }
    }
  });
}

void AddExtract(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("extract", "Write the items (all, or those the masks name) into a directory");
  struct Args {
    std::string packet;
    std::vector<std::string> masks;
    std::string dir = ".";
    bool force = false;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("PACKET", args->packet, "packet file")->required();
  cmd->add_option("MASK", args->masks, "stored names, ? and * as wildcards");
  cmd->add_option("-d,--dir", args->dir, "target directory (default: the current one)");
  cmd->add_flag("--force", args->force, "overwrite existing files");
  cmd->callback([args, &exit_code] {
    exit_code = 1;
    PacketArchive archive;
    ItemList all;
    MaskList masks;
    for (const std::string& m : args->masks) archive::AddMask(m, masks, true);
    if (!LoadPacket(archive, args->packet, all, Mode::kRead)) return;
    const std::vector<const ItemNode*> items = Matching(all, masks);
    if (items.empty()) return Fail(args->packet, "no item matches " + Joined(args->masks));
    std::string dir = DosArgument(args->dir);
    std::uint8_t attributes = 0;
    if (dir.empty()) return Fail(args->dir, "outside drive C:");
    if (!platform::GetAttributes(dir, attributes)) return Fail(args->dir, "does not exist");
    if ((attributes & platform::kAttrDirectory) == 0) return Fail(args->dir, "not a directory");
    if (dir.back() != '\\') dir += '\\';
    // Every item is unpacked beside its target first; only when all of them
    // came out whole do they take their names, so that a damaged packet
    // leaves no file behind.
    struct Done {
      std::string temp, target, stored;
    };
    std::vector<Done> done;
    auto drop_all = [&] {
      for (const Done& d : done) platform::DeleteFile(d.temp);
    };
    for (const ItemNode* item : items) {
      const ItemNode& node = *item;
      const std::string stored = node.Header.StoredName.Text();
      if (!SafeName(stored)) {
        drop_all();
        return Fail(stored, "refused: the name would leave " + args->dir);
      }
      const std::string target = dir + stored;
      if (!args->force && Exists(target)) {
        drop_all();
        return Fail(stored, "exists (use --force to overwrite)");
      }
      const std::string temp = dir + ".)x(" + stored;
      platform::DosFile out;
      if (int rc = out.Create(temp); rc != 0) {
        drop_all();
        return Fail(stored, errors::StatusText(static_cast<std::uint16_t>(rc)));
      }
      done.push_back({temp, target, stored});
      int write_error = 0;
      archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
        if (write_error == 0) write_error = out.Write(data, count);
      });
      archive.ExtractItem(node, "");
      std::uint16_t status = archive.ArchiveStatus;
      if (status == 0) status = static_cast<std::uint16_t>(write_error);
      if (status == 0) status = static_cast<std::uint16_t>(out.SetTimestamp(node.Header.FileDate, node.Header.FileTime));
      int close_rc = out.Close();
      if (status == 0) status = static_cast<std::uint16_t>(close_rc);
      if (status != 0) {
        drop_all();
        return Fail(stored, errors::StatusText(status));
      }
    }
    bool ok = true;
    for (const Done& d : done) {
      // Without --force an existing file is never replaced: the link fails.
      int rc = args->force ? platform::RenameFile(d.temp, d.target, true)
                           : platform::LinkFile(d.temp, d.target);
      platform::DeleteFile(d.temp);
      if (rc != 0) {
        Fail(d.stored, errors::StatusText(static_cast<std::uint16_t>(rc)));
        ok = false;
      } else {
        std::printf("%s\n", d.stored.c_str());
      }
    }
    exit_code = ok ? 0 : 1;
  });
}

// Items up to this size are unpacked into memory by cat.
constexpr std::int32_t kCatInMemory = 64 * 1024 * 1024;

void AddCat(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("cat", "Write one item's bytes to standard output");
  auto packet = std::make_shared<std::string>();
  auto item = std::make_shared<std::string>();
  cmd->add_option("PACKET", *packet, "packet file")->required();
  cmd->add_option("NAME", *item, "stored name of the item")->required();
  cmd->callback([packet, item, &exit_code] {
    exit_code = 1;
    PacketArchive archive;
    ItemList all;
    MaskList masks;
    archive::AddMask(*item, masks, false);
    if (!LoadPacket(archive, *packet, all, Mode::kRead)) return;
    const std::vector<const ItemNode*> found = Matching(all, masks);
    if (found.empty()) return Fail(*packet, "no item matches " + *item);
    const ItemNode& node = *found.front();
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
    if (archive.ArchiveStatus != 0) return Fail(*item, errors::StatusText(archive.ArchiveStatus));
    bool written = true;
    if (in_memory) {
      written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    } else {
      archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
        if (written) written = std::fwrite(data, 1, count, stdout) == count;
      });
      archive.ExtractItem(node, "");
      if (archive.ArchiveStatus != 0) return Fail(*item, errors::StatusText(archive.ArchiveStatus));
    }
    if (std::fflush(stdout) != 0 || !written) return Fail("standard output", "write failed");
    exit_code = 0;
  });
}

// Reads a whole file through the DOS layer; false when it cannot be read.
bool ReadWhole(const std::string& dos_path, std::string& bytes, int& rc) {
  platform::DosFile file;
  rc = file.Open(dos_path, platform::DosFile::Mode::kRead);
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

// Reads all of standard input.
bool ReadStandardInput(std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void AddAdd(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand(
      "add", "Pack files into a packet (created when missing) under their names without directory");
  struct Args {
    std::string packet;
    std::vector<std::string> files;
    std::optional<std::string> packet_name, subject, from, keywords, title;
    std::string key = "auto";
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("PACKET", args->packet, "packet file")->required();
  cmd->add_option("FILE", args->files, "files to pack")->required();
  cmd->add_option("--packet-name", args->packet_name, "packet name in the headers (default: the packet's file name)");
  cmd->add_option("--subject", args->subject, "subject of the items");
  cmd->add_option("--from", args->from, "author of the items");
  cmd->add_option("--keywords", args->keywords, "keywords of the items");
  cmd->add_option("--key", args->key, "auto (CRC-32 of the file's bytes) or 8 hex digits");
  cmd->add_option("--title", args->title, "title in the trailer (default: kept, UNTITLED for a new packet)");
  cmd->callback([args, &exit_code] {
    exit_code = 1;
    std::string packet = DosArgument(args->packet);
    if (packet.empty()) return Fail(args->packet, "outside drive C:");
    std::optional<std::uint32_t> fixed_key;
    if (args->key != "auto") {
      char* end = nullptr;
      unsigned long value = std::strtoul(args->key.c_str(), &end, 16);
      if (args->key.empty() || args->key.size() > 8 || *end != '\0') {
        return Fail("--key", "expected auto or up to 8 hex digits");
      }
      fixed_key = static_cast<std::uint32_t>(value);
    }
    // The keys and attributes of the files, by the name they are stored under.
    std::map<std::string, std::uint32_t> keys;
    archive::MaskList masks;
    for (const std::string& arg : args->files) {
      std::string file = DosArgument(arg);
      std::string bytes;
      int rc = 0;
      if (file.empty()) return Fail(arg, "outside drive C:");
      if (!ReadWhole(file, bytes, rc)) return Fail(arg, OpenFailText(file, static_cast<std::uint16_t>(rc)));
      std::string stored = support::ToUpperText(support::PathTail(file));
      if (!keys.emplace(stored, fixed_key ? *fixed_key : archive::KeyOf(bytes)).second) {
        return Fail(arg, "two files would be stored as " + stored);
      }
      archive::AddMask(file, masks, false);
    }

    PacketArchive archive;
    PacketTrailer trailer = archive::DefaultTrailer();
    archive.OpenPacket(packet);
    if (archive.ArchiveStatus == platform::kDosFileNotFound && !Exists(packet)) {
      archive.StartNewPacket(packet);
    } else if (archive.ArchiveStatus == 0) {
      archive.ReadTrailer(trailer);
    }
    if (archive.ArchiveStatus != 0) return Fail(args->packet, OpenFailText(packet, archive.ArchiveStatus));
    if (args->title) trailer.Title.Assign(*args->title);

    const std::string packet_name = args->packet_name ? *args->packet_name : support::ToUpperText(support::PathTail(packet));
    archive.SetOptions(archive::kOptionNameOnly);
    archive.SetHeaderFiller([&](ItemHeader& header) {
      std::uint8_t attributes = platform::kAttrArchive;
      auto it = keys.find(header.StoredName.Text());
      header.Key = it != keys.end() ? it->second : 0;
      header.Attributes = attributes;
      header.Level = 0;
      header.PacketName.Assign(packet_name);
      header.Subject.Assign(args->subject.value_or(""));
      header.From.Assign(args->from.value_or(""));
      header.Keywords.Assign(args->keywords.value_or(""));
    });
    archive.SetRewriteTrailer(trailer);
    archive.AddFiles(masks);
    if (archive.ArchiveStatus != 0) return Fail(args->packet, errors::StatusText(archive.ArchiveStatus));
    exit_code = 0;
  });
}

void AddDelete(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("delete", "Remove the items the masks name from a packet");
  auto packet = std::make_shared<std::string>();
  auto masks_text = std::make_shared<std::vector<std::string>>();
  cmd->add_option("PACKET", *packet, "packet file")->required();
  cmd->add_option("MASK", *masks_text, "stored names, ? and * as wildcards")->required();
  cmd->callback([packet, masks_text, &exit_code] {
    exit_code = 1;
    PacketArchive archive;
    MaskList masks;
    for (const std::string& m : *masks_text) archive::AddMask(m, masks, true);
    ItemList all;
    if (!LoadPacket(archive, *packet, all, Mode::kReadWrite)) return;
    PacketTrailer trailer;
    archive.ReadTrailer(trailer);
    if (archive.ArchiveStatus != 0) return Fail(*packet, errors::StatusText(archive.ArchiveStatus));
    int matched = 0;
    for (const ItemNode& node : all.Nodes) {
      if (archive::MatchAnyMask(node.Header.StoredName.Text(), masks)) ++matched;
    }
    if (matched == 0) return Fail(*packet, "no item matches " + Joined(*masks_text));
    const std::string name = archive.PacketName();
    archive.SetRewriteTrailer(trailer);
    archive.DeleteItems(masks);
    if (archive.ArchiveStatus != 0) return Fail(*packet, errors::StatusText(archive.ArchiveStatus));
    if (matched == all.Count()) {
      // A packet without items cannot be opened again: it goes.
      platform::DeleteFile(name);
      std::printf("%s: no items left, packet removed\n", packet->c_str());
    }
    exit_code = 0;
  });
}

void AddKey(CLI::App& app, int& exit_code) {
  auto* cmd = app.add_subcommand("key", "Print the key (CRC-32/JAMCRC, 8 hex digits) of each file");
  auto files = std::make_shared<std::vector<std::string>>();
  cmd->add_option("FILE", *files, "files (- for standard input)")->required();
  cmd->callback([files, &exit_code] {
    exit_code = 0;
    for (const std::string& arg : *files) {
      std::string bytes;
      int rc = 0;
      if (arg == "-") {
        if (!ReadStandardInput(bytes)) {
          Fail(arg, "cannot read standard input");
          exit_code = 1;
          continue;
        }
      } else {
        std::string file = DosArgument(arg);
        if (file.empty() || !ReadWhole(file, bytes, rc)) {
          Fail(arg, file.empty() ? "outside drive C:" : OpenFailText(file, static_cast<std::uint16_t>(rc)));
          exit_code = 1;
          continue;
        }
      }
      std::printf("%s  %s\n",
                  KeyText(archive::KeyOf(bytes)).c_str(),
                  arg.c_str());
    }
  });
}
}  // namespace

void AddArchiveCommands(CLI::App& app, int& exit_code) {
  AddList(app, exit_code);
  AddTest(app, exit_code);
  AddExtract(app, exit_code);
  AddCat(app, exit_code);
  AddAdd(app, exit_code);
  AddDelete(app, exit_code);
  AddKey(app, exit_code);
}

}  // namespace tavo::app
