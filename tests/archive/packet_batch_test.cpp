// The batch's writers: a packet handed on is written beside the caller and
// let go (its lock's companion removed) once written; a packet read for
// writing and left unchanged is let go at once, not at the batch's end.
#include "archive/packet_batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/packet_archive.h"
#include "common/packet_fixture.h"
#include "platform/file_lock.h"
#include "platform/host_drive.h"

namespace tavo::archive {
namespace {

using testing::NumberedItems;
using testing::PacketBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

TEST(PacketBatchWriters, APacketHandedOnIsLetGoOnceWrittenAndAnUnchangedOneAtOnce) {
  TempFolder dir, src;
  WriteFileBytes(src.host("NEW.PAS"), "{ new }\r\n");
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed" : "unchanged");
    const std::string host = dir.host("P.TVO");
    const std::string before = PacketBytes(NumberedItems(3));
    WriteFileBytes(host, before);
    const std::string companion = platform::FileLock::CompanionOf(host);
    PacketArchive archive;
    PacketBatch batch;
    archive.SetBatch(&batch);
    archive.OpenPacket(dir.dos("P.TVO"));  // for writing: locked from here
    ASSERT_EQ(archive.ArchiveStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(companion));
    if (change) archive.AddFileList({{src.dos("NEW.PAS"), "0100.PAS"}});
    archive.ClosePacket();
    ASSERT_EQ(archive.ArchiveStatus, 0);
    batch.SendPackets(archive, {dir.dos("P.TVO")});
    if (!change) {
      EXPECT_FALSE(std::filesystem::exists(companion));
    }
    batch.End(archive);  // waits for the writers
    EXPECT_EQ(archive.ArchiveStatus, 0);
    EXPECT_EQ(batch.TakeFailure(archive), 0);
    EXPECT_FALSE(std::filesystem::exists(companion));
    EXPECT_EQ(ReadFileBytes(host) != before, change);
  }
}

// A packet named by a literal host path longer than a DOS path is handed on
// under the key the archive holds it by (the literal path is not cut), so
// that it goes to a writer at once and is not left held until the end.
TEST(PacketBatchWriters, APacketOfALongLiteralPathIsHandedOn) {
  TempFolder dir, src;
  const std::filesystem::path deep = dir / std::string(90, 'd');
  std::filesystem::create_directories(deep);
  WriteFileBytes(src.host("NEW.PAS"), "{ new }\r\n");
  const std::string host = (deep / "P.TVO").string();
  const std::string before = PacketBytes(NumberedItems(3));
  WriteFileBytes(host, before);
  const std::string name = platform::LiteralPath(host);
  ASSERT_GT(name.size(), platform::kMaxDosPath);
  PacketArchive archive;
  PacketBatch batch;
  archive.SetBatch(&batch);
  archive.OpenPacket(name);
  archive.AddFileList({{platform::LiteralPath(src.host("NEW.PAS")), "0100.PAS"}});
  archive.ClosePacket();
  ASSERT_EQ(archive.ArchiveStatus, 0);
  ASSERT_TRUE(batch.Holds(name));
  batch.SendPackets(archive, {name});
  EXPECT_FALSE(batch.Holds(name));
  batch.End(archive);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  EXPECT_NE(ReadFileBytes(host), before);
}

}  // namespace
}  // namespace tavo::archive
