/*
 * Compares two ways of unpacking a packet: PacketArchive::ExtractItem, which sends its bytes to an
 * output sink, and ItemUnpacker::Unpack, which works from the same directory nodes on its own
 * opened file. The first test builds sound, cut and altered packets, runs each through both, and
 * requires equal statuses and bytes as well as the statuses listed in its table. The second covers
 * a sink that breaks off the unpacking, and the unpacker's answers when no packet is open or the
 * file is missing.
 */
#include "archive/item_unpacker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/item_header.h"
#include "archive/lzhuf.h"
#include "archive/packet_archive.h"
#include "common/packet_fixture.h"
#include "platform/host_drive.h"

namespace tavo::archive {
namespace {

using testing::ItemSample;
using testing::MakeHeader;
using testing::NumberedItems;
using testing::PacketBytes;
using testing::ReadFileBytes;
using testing::SnippetText;
using testing::TempFolder;
using testing::TrailerBytes;
using testing::WriteFileBytes;

// What ExtractItem gives for every item of a packet, and what the unpacker
// gives: status and bytes.
struct Outcome {
  std::uint16_t status;
  std::string bytes;
  // Comparing the bytes along with the status means that even a failed item must have given the
  // same partial output both ways.
  bool operator==(const Outcome&) const = default;
};

// Appends one outcome per item to each vector, in directory order, so a caller that reuses the
// vectors must clear them first. A failed ASSERT here leaves just this function; the caller
// notices by the number of outcomes.
void Both(const std::string& packet, std::vector<Outcome>& extracted,
          std::vector<Outcome>& unpacked) {
  PacketArchive archive;
  ItemList list;
  archive.OpenPacket(packet, platform::DosFile::Mode::kRead);
  ASSERT_EQ(archive.ArchiveStatus, 0);
  archive.ReadDirectory(list, {});
  ItemUnpacker unpacker;
  ASSERT_EQ(unpacker.Open(packet), 0);
  for (const ItemNode& node : list.Nodes) {
    std::string bytes;
    // The sink refers to this round's `bytes`, so it is set anew for each item; the previous one
    // would write to a string that no longer exists.
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      bytes.append(reinterpret_cast<const char*>(data), count);
    });
    archive.ExtractItem(node, "");
    extracted.push_back({archive.ArchiveStatus, bytes});
    MemorySink sink;
    const std::uint16_t status = unpacker.Unpack(node, sink);
    unpacked.push_back({status, sink.str()});
  }
}

TEST(ItemUnpackerTest, GivesWhatExtractGivesForSoundAndDamagedItems) {
  TempFolder dir, src;
  const std::string text1 = SnippetText(9000, 1) + "\x1a", text2 = SnippetText(6000, 2) + "\x1a";
  WriteFileBytes(src.host("0001.PAS"), text1);
  WriteFileBytes(src.host("0002.PAS"), text2);
  PacketArchive archive;
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(platform::LiteralPath(dir.host("L.TVO")));
  archive.AddFileList({{platform::LiteralPath(src.host("0001.PAS")), "0001.PAS"},
                       {platform::LiteralPath(src.host("0002.PAS")), "0002.PAS"}});
  ASSERT_EQ(archive.ArchiveStatus, 0);
  ItemList list;
  archive.OpenPacket(platform::LiteralPath(dir.host("L.TVO")), platform::DosFile::Mode::kRead);
  archive.ReadDirectory(list, {});
  ASSERT_EQ(list.Count(), 2);
  // The list stays usable after the packet is closed; its last node gives the place for the cut
  // below.
  archive.ClosePacket();
  // The packed packet cut in the middle of item 2's data (its header whole).
  WriteFileBytes(dir.host("CUT.TVO"),
                 ReadFileBytes(dir.host("L.TVO"))
                     .substr(0, list.Last()->DataPos + list.Last()->Header.PackedSize / 2));
  // Stored items: one whole, one whose bytes the file does not hold, one of
  // an unknown method.
  std::vector<ItemSample> stored = NumberedItems(2);
  const std::string stored_bytes = PacketBytes(stored);
  WriteFileBytes(dir.host("S.TVO"), stored_bytes);
  // Dropping 140 bytes from the end reaches back into the data of item 2, while item 1 stays
  // whole.
  WriteFileBytes(dir.host("SCUT.TVO"), stored_bytes.substr(0, stored_bytes.size() - 140));
  stored[1].method = '5';
  WriteFileBytes(dir.host("U.TVO"), PacketBytes(stored));
  // A stream whose last match runs 5 bytes past the size its header claims:
  // the item is the bytes up to that size, whose CRC-16 the header holds
  // (OVER), or fails when the header holds that of all bytes the stream
  // gives (OVERALL).
  const std::string periodic = std::string(300, 'x') + "abcdefgh abcdefgh abcdefgh abcdefgh";
  MemorySource periodic_source(periodic);
  MemorySink packed_sink;
  LzhufResult packed_result;
  ASSERT_EQ(Lzhuf().LzhufEncode(periodic_source, packed_sink, packed_result), 0);
  const std::string packed = packed_sink.str();
  for (const auto& [name, crc] :
       {std::pair{"OVER.TVO", Crc16Of(periodic.substr(0, periodic.size() - 5))},
        std::pair{"OVERALL.TVO", Crc16Of(periodic)}}) {
    ItemSample over{"0001.PAS", packed};
    over.method = kMethodLzhuf;
    ItemHeader header = MakeHeader(over);
    header.UnpackedSize = static_cast<std::int32_t>(periodic.size() - 5);
    header.Crc16 = crc;
    // Must come last: the checksum is taken over the header, so it has to see the changed size and
    // CRC-16. Otherwise the header itself would be wrong, not just the item.
    header.HeaderChecksum = HeaderChecksum(header);
    WriteFileBytes(dir.host(name), EncodeHeader(header) + packed + '\0' + TrailerBytes("T", 1));
  }

  struct Case {
    const char* packet;
    std::vector<std::uint16_t> statuses;
  };
  // One status per item. A cut packed item shows up as a bad CRC, a cut stored one as a read past
  // the end, and in both packets item 1 still unpacks.
  for (const Case& c :
       {Case{"L.TVO", {0, 0}}, Case{"CUT.TVO", {0, kStatusBadCrc}}, Case{"S.TVO", {0, 0}},
        Case{"SCUT.TVO", {0, kStatusReadPastEnd}}, Case{"U.TVO", {0, kStatusUnknownMethod}},
        Case{"OVER.TVO", {0}}, Case{"OVERALL.TVO", {kStatusBadCrc}}}) {
    std::vector<Outcome> extracted, unpacked;
    Both(platform::LiteralPath(dir.host(c.packet)), extracted, unpacked);
    // Guards the indexing below and catches a run of Both that stopped early.
    ASSERT_EQ(unpacked.size(), c.statuses.size()) << c.packet;
    for (std::size_t i = 0; i < c.statuses.size(); ++i)
      EXPECT_EQ(unpacked[i].status, c.statuses[i]) << c.packet << " item " << i + 1;
    EXPECT_EQ(unpacked, extracted) << c.packet;
  }
  // Agreement alone would also hold if both ways gave the same wrong bytes, so the sound packet is
  // checked against the source texts too.
  std::vector<Outcome> extracted, unpacked;
  Both(platform::LiteralPath(dir.host("L.TVO")), extracted, unpacked);
  EXPECT_EQ(unpacked[0].bytes, text1);
  EXPECT_EQ(unpacked[1].bytes, text2);
  // Without clearing, index 0 would still be the first item of L.TVO.
  extracted.clear();
  unpacked.clear();
  Both(platform::LiteralPath(dir.host("OVER.TVO")), extracted, unpacked);
  EXPECT_EQ(unpacked[0].bytes, periodic.substr(0, periodic.size() - 5));
}

// Ends after the first piece with a code of its own.
class StoppingSink : public ByteSink {
 public:
  int Write(const std::uint8_t*, std::size_t count) override {
    received += count;
    return 9902;
  }
  // Summed over all calls, so a second piece written after the refusal would show in the total.
  std::size_t received = 0;
};

TEST(ItemUnpackerTest, ASinkThatAnswersACodeEndsTheUnpacking) {
  TempFolder dir, src;
  // Far larger than the 4155 bytes allowed below, so unpacking that ignored the sink's code would
  // exceed the limit.
  WriteFileBytes(src.host("BIG.PAS"), SnippetText(40000, 3));
  PacketArchive archive;
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(platform::LiteralPath(dir.host("B.TVO")));
  archive.AddFileList({{platform::LiteralPath(src.host("BIG.PAS")), "BIG.PAS"}});
  ASSERT_EQ(archive.ArchiveStatus, 0);
  ItemList list;
  archive.OpenPacket(platform::LiteralPath(dir.host("B.TVO")), platform::DosFile::Mode::kRead);
  archive.ReadDirectory(list, {});
  ASSERT_EQ(list.Count(), 1);

  ItemUnpacker unpacker;
  StoppingSink sink;
  EXPECT_EQ(unpacker.Unpack(*list.First(), sink), 103);  // nothing open yet
  ASSERT_EQ(unpacker.Open(platform::LiteralPath(dir.host("B.TVO"))), 0);
  // The sink's own code comes back unchanged as the status, not replaced by an archive status.
  EXPECT_EQ(unpacker.Unpack(*list.First(), sink), 9902);
  EXPECT_LE(sink.received, 4155u);
  // A failed Open also gives up the packet opened before, so the unpacker ends with nothing open.
  EXPECT_EQ(unpacker.Open(platform::LiteralPath(dir.host("NONE.TVO"))), 2);
  EXPECT_FALSE(unpacker.IsOpen());
}

}  // namespace
}  // namespace tavo::archive
