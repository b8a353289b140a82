/*
 * Checks how packet files are read and written, on packets built in memory, damaged at chosen
 * offsets and saved in a temporary folder. The record tests encode and decode single headers and
 * trailers without a file. The others open a packet with PacketArchive, directly or through an
 * ItemListObject, and then look at ArchiveStatus, which each operation leaves behind in place of
 * an exception. The byte offsets used for the damage are the ones the header record test pins
 * down, so a change of the record layout touches both.
 */
#include <gtest/gtest.h>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "common/packet_fixture.h"

namespace tavo::archive {
namespace {

using testing::ItemSample;
using testing::NumberedItems;
using testing::PacketBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

TEST(PacketRecords, HeaderBytesRoundTripFieldByField) {
  ItemSample item{"0036.PAS", "hello\x1a"};
  ItemHeader h = testing::MakeHeader(item);
  std::string bytes = EncodeHeader(h);
  // 187 bytes up to the name, 8 for the name and 2 behind it make 197. The check must stop the
  // test here, because DecodeHeaderFixed below gets a bare pointer and no size.
  ASSERT_EQ(bytes.size(), 197u);  // an eight-character name
  EXPECT_EQ(bytes.substr(2, 5), "-tv0-");
  // The length leaves out its own byte and the checksum byte: 197 - 2 = 195.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 195);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[7]), 6);  // PackedSize, little-endian
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[186]), 8);
  EXPECT_EQ(bytes.substr(187, 8), "0036.PAS");
  // The checksum is the low byte of the sum of all bytes from offset 2 on, so it covers neither
  // itself nor the length.
  unsigned sum = 0;
  for (std::size_t i = 2; i < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), sum & 0xFF);

  ItemHeader back;
  DecodeHeaderFixed(reinterpret_cast<const std::uint8_t*>(bytes.data()), back);
  EXPECT_EQ(back.Subject.Text(), "A SNIPPET");
  EXPECT_EQ(back.Key, h.Key);
  EXPECT_EQ(back.FileDate, h.FileDate);
  EXPECT_EQ(back.NameLength(), 8);
}

TEST(PacketRecords, TrailerBannerIs57CharactersWithTheMakerWord) {
  EXPECT_EQ(kTrailerBanner.size(), 57u);
  EXPECT_NE(kTrailerBanner.find("MERVOL"), std::string_view::npos);
  std::string bytes = testing::TrailerBytes("TAVO FILES AFTER : 11/27/94", 117);
  ASSERT_EQ(bytes.size(), 129u);
  PacketTrailer t;
  DecodeTrailer(reinterpret_cast<const std::uint8_t*>(bytes.data()), t);
  EXPECT_EQ(t.Title.Text(), "TAVO FILES AFTER : 11/27/94");
  EXPECT_EQ(t.ItemCount, 117);
  // The low byte of ItemCount, two bytes before the end of the 129.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[127]), 117);
}

class PacketFileTest : public ::testing::Test {
 protected:
  // Returns the DOS form of the path, which the archive takes, while the file helpers take the
  // host form. Using a name again replaces the file.
  std::string Make(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir.host(name), bytes);
    return dir.dos(name);
  }
  // Members are destroyed in reverse order, so the archive goes before the folder its packet lies
  // in.
  TempFolder dir;
  PacketArchive archive;
};

TEST_F(PacketFileTest, FirstHeaderIsFoundWithinTheFirst2048Bytes) {
  std::string packet = PacketBytes(NumberedItems(3));
  struct Case {
    std::size_t lead;
    std::uint16_t status;
  } cases[] = {{0, 0}, {100, 0}, {1800, 0}, {2100, kStatusNotPacket}};
  // With 1800 bytes in front, the 197-byte header ends at 1997, still inside the first 2048; with
  // 2100 it starts beyond them and the search gives up.
  for (const Case& c : cases) {
    std::string name = Make("LEAD.TVO", std::string(c.lead, 'x') + packet);
    archive.OpenPacket(name);
    EXPECT_EQ(archive.ArchiveStatus, c.status) << c.lead;
    if (c.status != 0) continue;
    EXPECT_EQ(archive.FirstHeaderPos(), static_cast<std::int32_t>(c.lead));
    ItemList list;
    archive.ReadDirectory(list, {});
    EXPECT_EQ(archive.ArchiveStatus, 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First()->Header.StoredName.Text(), "0001.PAS");
    // Positions count from the start of the file, not of the packet: with 100 bytes in front, the
    // first data begins at 100 + 197 = 297.
    EXPECT_EQ(list.First()->DataPos, static_cast<std::int32_t>(c.lead + 197));
    PacketTrailer trailer;
    archive.ReadTrailer(trailer);
    EXPECT_EQ(trailer.ItemCount, 3);
  }
}

TEST_F(PacketFileTest, ADamagedSubjectStopsTheDirectoryAtThatItem) {
  std::vector<ItemSample> items = NumberedItems(4);
  std::string bytes = PacketBytes(items);
  std::size_t third = testing::ItemBytes(items[0]).size() + testing::ItemBytes(items[1]).size();
  ASSERT_EQ(bytes.substr(third + 2, 3), "-tv");
  // Offset 38 is the Subject's length byte, so + 1 is its first character. Flipping one bit there
  // leaves every length and size intact and only shifts the byte sum by 32, so the checksum alone
  // gives the damage away. The two items read before it stay in the list.
  bytes[third + 38 + 1] ^= 0x20;  // a character of the third item's Subject
  ItemListObject list(archive);
  list.LoadDirectory(Make("BAD.TVO", bytes));
  EXPECT_EQ(archive.ArchiveStatus, kStatusBadFormat);
  ASSERT_EQ(list.Items.Count(), 2);
  EXPECT_EQ(list.Items.Last()->Header.StoredName.Text(), "0002.PAS");
}

// Each case changes one byte of the second header, so the first item must still be listed.
// PackedSize lies at offsets 7 to 10, low byte first, so 0x80 at 10 sets its sign bit. The archive
// is used again after each fault, and every load must set the status afresh.
TEST_F(PacketFileTest, HeaderFaultsEndInStatusCodes) {
  std::string good = PacketBytes(NumberedItems(2));
  const std::size_t second = testing::ItemBytes(NumberedItems(1)[0]).size();
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    std::uint16_t status;
  } cases[] = {
      {"dash of the method id", second + 6, 'x', kStatusBadFormat},
      {"checksum", second + 1, 0, kStatusBadFormat},
      // A longer HeaderLength sums the same bytes; the name length gives it away.
      {"header length", second, 196, kStatusBadFormat},
      {"name too long for the record", second + 186, 200, kStatusBadFormat},
      {"negative packed size", second + 10, 0x80, kStatusBadFormat},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes[c.at] = static_cast<char>(c.value);
    ItemListObject list(archive);
    list.LoadDirectory(Make("F.TVO", bytes));
    EXPECT_EQ(archive.ArchiveStatus, c.status) << c.what;
    EXPECT_EQ(list.Items.Count(), 1) << c.what;
  }
  // Cut inside the second header, and where the EndMarker should be.
  ItemListObject list(archive);
  list.LoadDirectory(Make("CUT.TVO", good.substr(0, second + 50)));
  EXPECT_EQ(archive.ArchiveStatus, kStatusReadPastEnd);
  list.ClearList();
  // This cut takes the trailer and the one byte before it. The file then ends between records,
  // which counts as a bad format, whereas the cut inside a header above is a read past the end.
  list.LoadDirectory(Make("CUT.TVO", good.substr(0, good.size() - kTrailerSize - 1)));
  EXPECT_EQ(archive.ArchiveStatus, kStatusBadFormat);
}

// Only the directory is read here, so the digit is kept in the header but no data has to be in the
// method it names.
TEST_F(PacketFileTest, MethodDigitsAreReadAlike) {
  std::vector<ItemSample> items = NumberedItems(3);
  items[0].method = '1';
  items[2].method = '7';
  ItemListObject list(archive);
  list.LoadDirectory(Make("M.TVO", PacketBytes(items)));
  EXPECT_EQ(archive.ArchiveStatus, 0);
  ASSERT_EQ(list.Items.Count(), 3);
  EXPECT_EQ(list.Items.Last()->Header.MethodDigit(), '7');
}

TEST_F(PacketFileTest, NotAPacket) {
  ItemListObject list(archive);
  list.LoadDirectory(Make("TEXT.TVO", "just some text, no header here\r\n"));
  EXPECT_EQ(archive.ArchiveStatus, kStatusNotPacket);
  EXPECT_TRUE(list.Items.Empty());
  EXPECT_FALSE(archive.IsOpen());
  archive.OpenPacket(dir.dos("MISSING.TVO"));
  EXPECT_EQ(archive.ArchiveStatus, 2);
}

TEST_F(PacketFileTest, TrailerWithoutMakerWordGivesTheDefault) {
  std::string bytes = PacketBytes(NumberedItems(1), "MY TITLE");
  // The banner starts one byte into the trailer, behind its length byte. A single letter in lower
  // case is enough to lose the maker word, and the title in the file is then not used.
  std::size_t mark = bytes.size() - kTrailerSize + 1 + kTrailerBanner.find("MERVOL");
  bytes[mark] = 'm';
  archive.OpenPacket(Make("T.TVO", bytes));
  PacketTrailer trailer;
  archive.ReadTrailer(trailer);
  EXPECT_EQ(archive.ArchiveStatus, kStatusNotPacket);
  EXPECT_EQ(trailer.Title.Text(), "UNTITLED");
  EXPECT_EQ(trailer.ItemCount, 0);
}

TEST_F(PacketFileTest, WriteTrailerEndsTheFileWithTheNewTrailer) {
  std::vector<ItemSample> items = NumberedItems(2);
  std::string body = PacketBytes(items).substr(0, PacketBytes(items).size() - kTrailerSize);
  // The 300 bytes behind the old trailer must vanish too: the new trailer goes where the old one
  // began, and the file ends with it. The count written is the argument 41, not the two items
  // present.
  std::string name = Make("W.TVO", PacketBytes(items, "OLD") + std::string(300, 'z'));
  archive.OpenPacket(name);
  PacketTrailer trailer;
  trailer.Title.Assign("NEW TITLE");
  archive.WriteTrailer(trailer, 41);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  // Closed before the file is read back by other means, so that everything written has reached it.
  archive.ClosePacket();
  EXPECT_EQ(ReadFileBytes(dir.host("W.TVO")), body + testing::TrailerBytes("NEW TITLE", 41));
}

// A file that can be opened but lacks the mark just gives false, even one that ends in the middle
// of the mark, as "ab-t" does. Only a file that cannot be opened also calls FatalHandler, so the
// counter is checked before and after that call.
TEST_F(PacketFileTest, HasMethodMark) {
  std::vector<ItemSample> lzhuf = NumberedItems(1);
  lzhuf[0].method = '1';
  std::string lha = PacketBytes(NumberedItems(1));
  lha.replace(2, 5, "-lh1-");
  struct Case {
    const char* what;
    std::string bytes;
    bool mark;
  } cases[] = {
      {"stored", PacketBytes(NumberedItems(1)), true},
      {"lzhuf", PacketBytes(lzhuf), true},
      {"lharc header", lha, false},
      {"short file", "ab-t", false},
  };
  int fatal = 0;
  archive.FatalHandler = [&](const std::string& text) {
    EXPECT_EQ(text, "Error Check TAVO pack");
    ++fatal;
  };
  for (const Case& c : cases)
    EXPECT_EQ(archive.HasMethodMark(Make("H.TVO", c.bytes)), c.mark) << c.what;
  EXPECT_EQ(fatal, 0);
  EXPECT_FALSE(archive.HasMethodMark(dir.dos("NONE.TVO")));
  EXPECT_EQ(fatal, 1);
}

}  // namespace
}  // namespace tavo::archive
