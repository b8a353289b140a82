/*
 * Tests the item list that loads a packet's directory, sorts it and formats its lines. The fixture
 * writes a three-item packet to a temporary folder, and its Order helper loads that packet in a
 * given sort order and returns the stored names. The last test leaves the fixture aside and works
 * on bare ItemList nodes.
 */
#include "archive/item_list.h"

#include <gtest/gtest.h>

#include "common/packet_fixture.h"

namespace tavo::archive {
namespace {

using testing::ItemSample;

// Packs a DOS date: years since 1980 from bit 9, the month from bit 5, the day below. Date(1995,
// 1, 2) is 15 * 512 + 32 + 2 = 7714. A later date is a larger number.
constexpr std::uint16_t Date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

class ItemListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<ItemSample> items = testing::NumberedItems(3);
    // Items 1 and 3 share a date, and items 2 and 3 share a from text, which gives the sort tests
    // their ties.
    items[0].date = Date(1995, 1, 2);
    items[1].date = Date(1994, 12, 1);
    items[2].date = Date(1995, 1, 2);
    items[0].from = "ZED";
    items[1].from = "AMY";
    items[2].from = "AMY";
    items[0].subject = "MOUSE";
    items[1].subject = "CRC";
    items[2].subject = "ANSI";
    testing::WriteFileBytes(dir.host("L.TVO"), testing::PacketBytes(items));
  }
  std::vector<std::string> Order(std::uint8_t order) {
    ItemListObject list(archive);
    // The order must be set before the load, because loading is what sorts.
    list.SortOrder = order;
    list.LoadDirectory(dir.dos("L.TVO"));
    EXPECT_EQ(archive.ArchiveStatus, 0);
    std::vector<std::string> names;
    for (const ItemNode& node : list.Items.Nodes) names.push_back(node.Header.StoredName.Text());
    return names;
  }
  // Declared before the archive, so the folder is destroyed after it.
  testing::TempFolder dir;
  PacketArchive archive;
};

TEST_F(ItemListTest, SortOrdersPutEqualKeysInReverseFileOrder) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(Order(kOrderNumber), (Names{"0001.PAS", "0002.PAS", "0003.PAS"}));
  // Item 2 is the oldest. Items 1 and 3 tie, and the later one in the file comes first.
  EXPECT_EQ(Order(kOrderDate), (Names{"0002.PAS", "0003.PAS", "0001.PAS"}));
  EXPECT_EQ(Order(kOrderFrom), (Names{"0003.PAS", "0002.PAS", "0001.PAS"}));
  EXPECT_EQ(Order(kOrderSubject), (Names{"0003.PAS", "0002.PAS", "0001.PAS"}));
}

TEST_F(ItemListTest, LoadLeavesThePacketOpenAndClearsTags) {
  ItemListObject list(archive);
  list.LoadDirectory(dir.dos("L.TVO"));
  EXPECT_TRUE(archive.IsOpen());
  for (const ItemNode& node : list.Items.Nodes) EXPECT_FALSE(node.Tagged);
  EXPECT_EQ(list.NodeAt(0), list.Items.First());
  // Positions count from 1, and with three items both 0 and 4 fall back to the first node.
  EXPECT_EQ(list.NodeAt(4), list.Items.First());
  EXPECT_EQ(list.NodeAt(3), list.Items.Last());
  list.ClearList();
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(list.NodeAt(1), nullptr);
}

TEST_F(ItemListTest, FormatLineMarksTagsAndItemsAfterTheCutoff) {
  std::vector<ItemSample> items = testing::NumberedItems(2);
  items[0].date = Date(1994, 11, 27);
  items[1].date = Date(1994, 11, 28);
  items[0].from = "ANN";
  // The subject starts at column 39 of a 79-character line, so 40 of these 50 characters fit.
  items[1].subject = std::string(50, 'S');
  testing::WriteFileBytes(dir.host("C.TVO"), testing::PacketBytes(items));
  ItemListObject list(archive);
  list.LoadDirectory(dir.dos("C.TVO"));
  list.NodeAt(2)->Tagged = true;
  std::string first = list.LineSource(1);
  std::string second = list.LineSource(2);
  ASSERT_EQ(first.size(), 79u);
  EXPECT_EQ(first.substr(0, 10), " 0001 ANN ");
  EXPECT_EQ(first[37], ' ');
  EXPECT_EQ(first.substr(39, 10), "SNIPPET 1 ");
  EXPECT_EQ(second[0], '\x10');
  EXPECT_EQ(second[37], '\xFB');
  EXPECT_EQ(second.substr(39), std::string(40, 'S'));
}

TEST(ItemNodes, RemoveNodeOnlyRemovesNodesOfTheList) {
  ItemList list, other;
  ItemHeader h;
  for (int i = 0; i < 3; ++i) AppendNode(list, h, i);
  AppendNode(other, h, 9);
  // The node belongs to the other list, so this call must leave the count at 3.
  RemoveNode(list, other.First());
  EXPECT_EQ(list.Count(), 3);
  ItemNode* middle = &*std::next(list.Nodes.begin());
  RemoveNode(list, middle);
  ASSERT_EQ(list.Count(), 2);
  // Nodes were appended with positions 0, 1 and 2, so a last position of 2 shows that the middle
  // one went.
  EXPECT_EQ(list.Last()->DataPos, 2);
}

}  // namespace
}  // namespace tavo::archive
