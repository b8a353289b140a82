// The collection as the reader reads it: packets found in any case and in
// name order, sound ones with their title and count, damaged ones with the
// reason beside them; the list lines, the sort orders and extract names.
#include "reader/collection.h"

#include <gtest/gtest.h>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "common/host_files.h"
#include "common/packet_fixture.h"
#include "platform/host_drive.h"

namespace tavo::reader {
namespace {

using archive::testing::ItemSample;
using archive::testing::PacketBytes;
using tavo::testing::TempFolder;

// Five files go into the folder and four entries come out, since NOTES.TXT lacks the packet
// extension. A damaged packet keeps its place in the list and carries a nonzero status.
TEST(ReadCollection, ListsEveryPacketWithTitleAndCountAndDamagedOnesWithTheirReason) {
  TempFolder dir;
  tavo::testing::WriteFileBytes(
      dir.host("CRT.TVO"), PacketBytes({{"0001.PAS", "a"}, {"0002.PAS", "b"}}, "CRT SNIPPETS"));
  tavo::testing::WriteFileBytes(dir.host("dos.tvo"),
                                PacketBytes({{"0001.PAS", "c"}}, "DOS SNIPPETS"));
  tavo::testing::WriteFileBytes(dir.host("BAD.TVO"), "this is no packet at all");
  // A header whose checksum no longer fits, behind a sound item.
  std::string cut = PacketBytes({{"0001.PAS", "x"}, {"0002.PAS", "y"}});
  // The length of the first item alone is the offset at which the second begins; 30 bytes further
  // on is still inside its header.
  const std::size_t second = archive::testing::ItemBytes({"0001.PAS", "x"}).size();
  cut[second + 30] ^= 0x55;
  tavo::testing::WriteFileBytes(dir.host("CUT.TVO"), cut);
  tavo::testing::WriteFileBytes(dir.host("NOTES.TXT"), "not a packet name");

  bool found = false;
  const std::vector<PacketEntry> packets = ReadCollection(dir.host(), &found);
  ASSERT_TRUE(found);
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].file_name, "BAD.TVO");
  EXPECT_EQ(packets[0].status, archive::kStatusNotPacket);
  EXPECT_EQ(packets[1].file_name, "CRT.TVO");
  EXPECT_EQ(packets[1].status, 0);
  EXPECT_EQ(packets[1].title, "CRT SNIPPETS");
  EXPECT_EQ(packets[1].count, 2);
  EXPECT_EQ(packets[1].path, dir.host("CRT.TVO"));
  EXPECT_EQ(packets[2].file_name, "CUT.TVO");
  EXPECT_NE(packets[2].status, 0);
  EXPECT_EQ(packets[2].count, 1);  // the item before the damage
  EXPECT_EQ(packets[3].file_name, "dos.tvo");
  EXPECT_EQ(packets[3].count, 1);
  // CUT.TVO is left out although one of its items could be read: any nonzero status excludes a
  // packet here.
  EXPECT_EQ(ReadablePackets(packets),
            (std::vector<std::string>{dir.host("CRT.TVO"), dir.host("dos.tvo")}));

  EXPECT_EQ(PacketLine(packets[1]),
            "CRT.TVO      CRT SNIPPETS                                           2 snippets");
  // The reason takes the place of the title, behind "! ", and the name keeps its column.
  EXPECT_EQ(PacketLine(packets[0]).substr(0, 32), "BAD.TVO      ! Not an LZH file  ");
  // The singular is padded with a blank, so "1 snippet " is as long as "2 snippets" and the lines
  // end in the same column.
  EXPECT_EQ(PacketLine(packets[3]).substr(64), "    1 snippet ");

  // found is still true from the first call, so this also shows that a failed read sets it to
  // false. The second path exists but is a file, which does not count as a collection either.
  ReadCollection(dir.host("NOWHERE"), &found);
  EXPECT_FALSE(found);
  ReadCollection(dir.host("NOTES.TXT"), &found);
  EXPECT_FALSE(found);
}

// A packet of more items than its trailer can count (another program made
// it) is listed as damaged, not with its count taken modulo 65,536.
TEST(ReadCollection, APacketOfMoreItemsThanItsTrailerCountsIsDamaged) {
  TempFolder dir;
  // Just one item over the limit, the smallest packet that must be refused.
  std::vector<ItemSample> items(archive::kMaxItems + 1);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].name = std::to_string(i);
  tavo::testing::WriteFileBytes(dir.host("OVER.TVO"), PacketBytes(items));
  const PacketEntry entry = ReadPacketEntry(dir.host("OVER.TVO"));
  EXPECT_EQ(entry.status, archive::kStatusTooManyItems);
  EXPECT_EQ(PacketLine(entry).substr(0, 42), "OVER.TVO     ! Too many files in TAVO file");
}

TEST(SnippetLine, ShowsNameSubjectFromDateAndSizeInTheirColumns) {
  // The sample names no date, so the one in the line is the sample's default. The text is there
  // only for its length, which becomes the size.
  ItemSample item{"0042.PAS", std::string(1234, 'x'), "WINDOW SHADOWS", "ANN AUTHOR"};
  const std::string line = SnippetLine(archive::testing::MakeHeader(item));
  EXPECT_EQ(line, "0042.PAS     WINDOW SHADOWS                 ANN AUTHOR       1995-02-01   1234");
  EXPECT_EQ(line.size(), static_cast<std::size_t>(kLineWidth));
  // A hit line names the packet and has no date, so its width is checked apart from that of the
  // snippet line.
  EXPECT_EQ(HitLine("CRT.TVO", "0042.PAS", "WINDOW SHADOWS", "ANN AUTHOR", 1234).size(), 77u);
}

// Sizes are rounded to the nearest unit, and the unit changes when six characters no longer
// suffice. 1000000 / 1024 is 976.56, so 977K. 102399488 / 1024 is exactly 99999.5, which would
// round to 100000K, seven characters, so it becomes 98M, while one byte less stays at 99999K. The
// largest 32-bit size gives 4096M; adding half a unit in 32 bits would wrap round and give 0M.
TEST(SizeText, EverySizeFitsTheColumnWhole) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0"},
      {999999, "999999"},
      {1000000, "977K"},
      {8417971, "8221K"},
      {102399487, "99999K"},
      {102399488, "98M"},
      {4294967295u, "4096M"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size), text) << size;
}

TEST(SortOrders, CycleThroughTheFourNamesOfTheSettings) {
  std::uint8_t order = 0;
  std::string seen;
  // Five steps for four orders: the last shows the wrap from DATE back to NUMBER.
  for (int i = 0; i < 5; ++i) {
    seen += std::string(SortOrderName(order)) + " ";
    order = NextSortOrder(order);
  }
  EXPECT_EQ(seen, "NUMBER FROM SUBJECT DATE NUMBER ");
}

TEST(FileNumbers, GiveEachSortedNodeItsPlaceInThePacket) {
  TempFolder dir;
  tavo::testing::WriteFileBytes(dir.host("P.TVO"), PacketBytes({{"0001.PAS", "a", "C SUBJECT"},
                                                                {"0002.PAS", "b", "A SUBJECT"},
                                                                {"0003.PAS", "c", "B SUBJECT"}}));
  archive::PacketArchive archive;
  // The list works on the archive it is given, and the outcome of loading is read from that
  // archive's status.
  archive::ItemListObject list(archive);
  list.SortOrder = archive::kOrderSubject;
  list.LoadDirectory(platform::LiteralPath(dir.host("P.TVO")));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  // By subject the order is A, B, C, which are items 2, 3 and 1 of the packet.
  EXPECT_EQ(FileNumbers(list.Items), (std::vector<int>{2, 3, 1}));
  list.ClearList();
}

// The number is padded to four digits but never cut, so 12345 keeps all five. The extension may be
// longer than three letters, and an empty one leaves out the dot as well.
TEST(ExtractFileName, IsTheNumberWithTheTextExtension) {
  const struct {
    int number;
    const char* ext;
    const char* name;
  } cases[] = {
      {7, "PAS", "0007.PAS"},
      {123, "TXTFILES", "0123.TXTFILES"},
      {12345, "PAS", "12345.PAS"},
      {7, "", "0007"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileName(c.number, c.ext), c.name) << c.number;
}

}  // namespace
}  // namespace tavo::reader
