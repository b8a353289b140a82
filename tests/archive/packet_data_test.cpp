// The packets in data/, made outside this system, read with the archive
// itself: every item of a sound one unpacks to bytes whose size, CRC-16 and
// key are those its maker wrote into the header; the damaged ones stop
// where the damage is. (Their tvo runs: packet_data_e2e.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/crc.h"
#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "archive/packet_check.h"
#include "common/packet_fixture.h"

namespace tavo::archive {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const fs::path kData = fs::path(TAVO_SOURCE_DIR) / "tests" / "archive" / "data";

TEST(IndependentPacketData, SoundPacketsUnpackToTheTextsTheirHeadersDescribe) {
  struct Case {
    const char* name;
    // Bytes in front of the first header: the stub in OFFSET takes 100, the other two packets
    // start with their header.
    std::int32_t first_header_pos;
    const char* stored_names;  // in file order
    const char* title;
  };
  const Case cases[] = {
      {"STORED", 0, "0001.PAS SHADOW12.PAS", "CRT SNIPPETS, STORED"},
      {"JLHA", 0, "0001.PAS 0002.PAS", "TAVO FILES AFTER : 11/27/94"},
      {"OFFSET", 100, "0001.PAS", "AFTER A STUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::copy_file(kData / (std::string(c.name) + ".TVO"), dir.host("P.TVO"));
    PacketArchive archive;
    // The list loads through this archive, so the outcome of LoadDirectory is read from
    // archive.ArchiveStatus.
    ItemListObject list(archive);
    list.LoadDirectory(dir.dos("P.TVO"));
    ASSERT_EQ(archive.ArchiveStatus, 0);
    EXPECT_EQ(archive.FirstHeaderPos(), c.first_header_pos);

    std::string names;
    for (const ItemNode& node : list.Items.Nodes) {
      const ItemHeader& h = node.Header;
      names += (names.empty() ? "" : " ") + h.StoredName.Text();
      std::string text;
      // The sink holds a reference to this pass's `text`, so a new one must be set for each item
      // before ExtractItem runs. It may be called several times for one item, hence the append.
      archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
        text.append(reinterpret_cast<const char*>(data), count);
      });
      archive.ExtractItem(node, "");
      EXPECT_EQ(archive.ArchiveStatus, 0) << h.StoredName.Text();
      EXPECT_EQ(text.size(), static_cast<std::size_t>(h.UnpackedSize));
      EXPECT_EQ(Crc16Of(text), h.Crc16);
      EXPECT_EQ(KeyOf(text), h.Key);
      // The DOS end-of-file character 0x1A is part of the stored text and counts in its size, CRC
      // and key; unpacking must not strip it.
      EXPECT_EQ(text.back(), '\x1a');
    }
    // One comparison of the joined names checks their number, spelling and order together.
    EXPECT_EQ(names, c.stored_names);

    PacketTrailer trailer;
    archive.ReadTrailer(trailer);
    EXPECT_EQ(archive.ArchiveStatus, 0);
    EXPECT_EQ(trailer.Title.Text(), c.title);
    EXPECT_EQ(trailer.ItemCount, list.Items.Count());
    list.ClearList();
  }
}

// The string fields keep a length in front of their characters, and the text must end there,
// whatever the rest of the field holds. Bytes above 0x7F must come back unconverted. In these
// literals a hex escape takes in every hex digit that follows it, so the character after each one
// must not be 0-9 or a-f.
TEST(IndependentPacketData, StaleBytesBehindAStringsLengthAreNotPartOfIt) {
  TempFolder dir;
  fs::copy_file(kData / "STORED.TVO", dir.host("P.TVO"));
  PacketArchive archive;
  ItemListObject list(archive);
  list.LoadDirectory(dir.dos("P.TVO"));
  ASSERT_EQ(list.Items.Count(), 2);
  const ItemHeader& h = list.Items.Last()->Header;
  EXPECT_EQ(h.PacketName.Text(), "CRT.TVO");
  EXPECT_EQ(h.Subject.Text(), "Fen\x88tre with a \xB1 shadow");
  EXPECT_EQ(h.From.Text(), "Jos\x82 M\x81ller");
  EXPECT_EQ(h.Keywords.Text(), "CRT WINDOW SHADOW");
  list.ClearList();
}

// The status says what kind of fault was met, and PacketFault says where: kItem for an item whose
// data fails its CRC, kHeader for a header that cannot be accepted. Both packets are damaged at
// number 2, so the check has to get past the first item before it reports.
TEST(IndependentPacketData, DamagedPacketsFailWhereTheDamageIs) {
  struct Case {
    const char* name;
    std::uint16_t status;
    PacketFault::Place place;
    int number;
  };
  const Case cases[] = {
      {"BADCRC", kStatusBadCrc, PacketFault::Place::kItem, 2},
      {"BADHEAD", kStatusBadFormat, PacketFault::Place::kHeader, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    fs::copy_file(kData / (std::string(c.name) + ".TVO"), dir.host("P.TVO"));
    PacketArchive archive;
    int items = 0;
    PacketFault fault;
    EXPECT_EQ(CheckPacket(archive, dir.dos("P.TVO"), items, &fault), c.status);
    EXPECT_EQ(fault.place, c.place);
    EXPECT_EQ(fault.number, c.number);
  }
}

}  // namespace
}  // namespace tavo::archive
