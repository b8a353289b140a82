// Directories read ahead: a packet opened in a batch takes the directory read
// ahead only while the file is the one it was read from, unchanged; a packet
// another program changed in between (replaced, rewritten in place with its
// size and modification time kept, grown) is read again, and every read and
// change gives what it gives without reading ahead.
#include "archive/directory_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "archive/packet_batch.h"
#include "common/packet_fixture.h"

namespace tavo::archive {
namespace {

using testing::ItemSample;
using testing::NumberedItems;
using testing::PacketBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// Writes `bytes` over the file's own bytes (the same file, not a new one).
void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  std::vector<std::pair<ItemHeader, std::int32_t>> directory;  // as ReadDirectory gives it
  std::string packet;                                          // after one add, committed
  std::size_t used = 0;                                        // directories taken from ahead
};

// Reads the packet's directory in a batch, the way the installer does
// (opened for writing, locked), adds a file to it and commits; with
// `read_ahead`, the directory is read ahead first and `change` runs between.
Outcome ReadAndAdd(const std::string& packet, const std::string& host, const std::string& file,
                   bool read_ahead, const std::function<void()>& change) {
  Outcome out;
  PacketArchive archive;
  PacketBatch batch;
  DirectoryAhead ahead;
  if (read_ahead) {
    ahead.Start({packet});
    ahead.Wait();
    archive.SetDirectoryAhead(&ahead);
  }
  change();
  archive.SetBatch(&batch);
  ItemListObject list(archive);
  list.LoadDirectory(packet);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  for (const ItemNode& node : list.Items.Nodes)
    out.directory.emplace_back(node.Header, node.DataPos);
  list.ClearList();
  archive.OpenPacket(packet);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  archive.AddFileList({{file, "0100.PAS"}});
  EXPECT_EQ(archive.ArchiveStatus, 0);
  batch.End(archive);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  out.used = ahead.Used();
  archive.SetDirectoryAhead(nullptr);
  out.packet = ReadFileBytes(host);
  return out;
}

TEST(DirectoryAhead, APacketChangedAfterTheReadAheadIsReadAgain) {
  TempFolder dir, src;
  const std::string host = dir.host("P.TVO");
  const std::string packet = dir.dos("P.TVO");
  WriteFileBytes(src.host("NEW.PAS"), "{ new }\r\n");
  const std::string file = src.dos("NEW.PAS");
  const std::vector<ItemSample> items = NumberedItems(3);
  // The same size as the packet: one subject changed, letter for letter.
  std::vector<ItemSample> same_size = items;
  same_size[1].subject = "B SNIPPET";
  std::vector<ItemSample> grown = NumberedItems(4);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool taken;  // the directory read ahead is used
  };
  const Case cases[] = {
      {"unchanged", [] {}, true},
      {"replaced under its name",
       [&] {
         WriteFileBytes(dir.host("P.NEW"), PacketBytes(same_size));
         std::rename(dir.host("P.NEW").c_str(), host.c_str());
       },
       false},
      {"rewritten in place, its size and modification time kept",
       [&] {
         struct stat before {};
         ASSERT_EQ(stat(host.c_str(), &before), 0);
         WriteInPlace(host, PacketBytes(same_size));
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
       },
       false},
      {"grown in place", [&] { WriteInPlace(host, PacketBytes(grown)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(host, PacketBytes(items));
    const Outcome ahead = ReadAndAdd(packet, host, file, true, c.change);
    WriteFileBytes(host, PacketBytes(items));
    const Outcome without = ReadAndAdd(packet, host, file, false, c.change);
    EXPECT_EQ(ahead.used > 0, c.taken);
    EXPECT_EQ(ahead.directory, without.directory);
    EXPECT_EQ(ahead.packet, without.packet);
  }
}

}  // namespace
}  // namespace tavo::archive
