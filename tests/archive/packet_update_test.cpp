#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/crc.h"
#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "archive/packet_check.h"
#include "common/packet_fixture.h"
#include "platform/memory.h"
#include "platform/work_file.h"

namespace tavo::archive {
namespace {

using testing::ItemSample;
using testing::NumberedItems;
using testing::PacketBytes;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

class PacketUpdateTest : public ::testing::Test {
 protected:
  // Puts back the value that stands for no limit here, so that a memory limit set in one test
  // cannot reach the next one, even when the test ends early.
  void TearDown() override { platform::SetLargestFreeBlock(-1); }

  // A packet of the numbered items 0001.PAS to NNNN.PAS.
  std::string MakePacket(int count, const std::string& name = "P.TVO") {
    WriteFileBytes(dir.host(name), PacketBytes(NumberedItems(count)));
    return dir.dos(name);
  }
  // A file to add, in a directory of its own.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    WriteFileBytes(src.host(name), bytes);
    return src.dos(name);
  }
  // The nodes are copied out before ClearList empties the list, so callers can index them after
  // `list` is gone.
  std::vector<ItemNode> Directory(const std::string& packet) {
    ItemListObject list(archive);
    list.LoadDirectory(packet);
    EXPECT_EQ(archive.ArchiveStatus, 0);
    std::vector<ItemNode> nodes(list.Items.Nodes.begin(), list.Items.Nodes.end());
    list.ClearList();
    return nodes;
  }
  // The ASSERT leaves only this helper, not the test that called it. Callers therefore check
  // ArchiveStatus again: after a failed open it is still nonzero and AddFile has not run. No
  // ClosePacket follows, as AddFile closes the packet itself.
  void Add(const std::string& packet, const std::string& file) {
    archive.OpenPacket(packet);
    ASSERT_EQ(archive.ArchiveStatus, 0);
    archive.AddFile(file);
  }
  // The unpacked pieces of one item.
  std::vector<std::string> Pieces(const std::string& packet, const std::string& stored) {
    std::vector<std::string> pieces;
    // The sink is handed a pointer and a count, and the bytes are copied at once into a string of
    // their own. One string per call keeps the piece boundaries visible to the tests.
    archive.SetOutputSink([&](const std::uint8_t* data, std::size_t count) {
      pieces.emplace_back(reinterpret_cast<const char*>(data), count);
    });
    ItemListObject list(archive);
    AddMask(stored, list.Masks, false);
    list.LoadDirectory(packet);
    EXPECT_EQ(list.Items.Count(), 1);
    // `stored` has to match exactly one item. With none or several the test fails, nothing is
    // unpacked and the result is empty.
    if (list.Items.Count() == 1) archive.ExtractItem(*list.Items.First(), "");
    return pieces;
  }
  static std::string Join(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
  }

  TempFolder dir, src;
  PacketArchive archive;
};

// Checks how unpacked data is cut up for the sink, first for an item stored as it is, then for a
// packed one.
TEST_F(PacketUpdateTest, ExtractHandsOnPiecesOfAtLeast4096Bytes) {
  std::vector<ItemSample> items = NumberedItems(1);
  items[0].data = testing::SnippetText(5000, 3);
  WriteFileBytes(dir.host("S.TVO"), PacketBytes(items));
  std::vector<std::string> stored = Pieces(dir.dos("S.TVO"), "0001.PAS");
  EXPECT_EQ(archive.ArchiveStatus, 0);
  // A stored item is cut at exactly 4096 bytes: 5000 = 4096 + 904, the last piece taking what is
  // left.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].size(), 4096u);
  EXPECT_EQ(stored[1].size(), 904u);

  const std::string text = testing::SnippetText(10000, 4);
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(dir.dos("L.TVO"));
  archive.AddFile(MakeFile("BIG.PAS", text));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  std::vector<ItemNode> nodes = Directory(dir.dos("L.TVO"));
  ASSERT_EQ(nodes.size(), 1u);
  // Digit 1 and a size below 5000 show that the text really was packed, so the pieces below come
  // from the unpacker and not from a plain copy.
  EXPECT_EQ(nodes[0].Header.MethodDigit(), '1');
  EXPECT_LT(nodes[0].Header.PackedSize, 10000 / 2);
  std::vector<std::string> packed = Pieces(dir.dos("L.TVO"), "BIG.PAS");
  EXPECT_EQ(archive.ArchiveStatus, 0);
  // Pieces of a packed item may run past 4096, so only the lower bound is checked. The first two
  // hold 8192 bytes or more, which leaves at most 1808 of the 10000 for the third.
  ASSERT_EQ(packed.size(), 3u);
  EXPECT_GE(packed[0].size(), 4096u);
  EXPECT_GE(packed[1].size(), 4096u);
  EXPECT_EQ(Join(packed), text);
}

TEST_F(PacketUpdateTest, DamagedPackedBytesDeliverTheSizeAndEndInBadCrc) {
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(dir.dos("D.TVO"));
  archive.AddFile(MakeFile("T.PAS", testing::SnippetText(3000)));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  std::string bytes = ReadFileBytes(dir.host("D.TVO"));
  // Byte 237 lies in the packed data: the header of the only item takes 189 bytes and the 5 of its
  // name, so the data begins at 194. The header stays intact and the item is still found.
  bytes[197 + 40] ^= 0x10;
  WriteFileBytes(dir.host("D.TVO"), bytes);
  // The damage does not shorten the output. All 3000 bytes reach the sink before the CRC is found
  // wrong, so a right size proves nothing and the status must be read after extraction.
  std::string got = Join(Pieces(dir.dos("D.TVO"), "T.PAS"));
  EXPECT_EQ(archive.ArchiveStatus, kStatusBadCrc);
  EXPECT_EQ(got.size(), 3000u);

  std::vector<ItemSample> items = NumberedItems(1);
  // MakeHeader takes the checksum after setting the method, so this header is valid and the list
  // still finds the item. Only unpacking it can fail.
  items[0].method = '5';
  WriteFileBytes(dir.host("U.TVO"), PacketBytes(items));
  Pieces(dir.dos("U.TVO"), "0001.PAS");
  EXPECT_EQ(archive.ArchiveStatus, kStatusUnknownMethod);
}

// The items of a packet are unpacked one after another from the same read
// block: a damaged item is the one reported, wherever it lies, and the items
// around it check as sound.
TEST_F(PacketUpdateTest, ACheckReportsTheDamagedItemWhereverItLies) {
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(dir.dos("M.TVO"));
  MaskList files;
  for (const char* name : {"A.PAS", "B.PAS", "C.PAS"})
    AddMask(MakeFile(name, testing::SnippetText(30000, name[0])), files, false);
  archive.SetRewriteTrailer(DefaultTrailer());
  archive.AddFiles(files);
  ASSERT_EQ(archive.ArchiveStatus, 0);
  const std::vector<ItemNode> nodes = Directory(dir.dos("M.TVO"));
  ASSERT_EQ(nodes.size(), 3u);
  const std::string good = ReadFileBytes(dir.host("M.TVO"));
  for (int damaged = 1; damaged <= 3; ++damaged) {
    SCOPED_TRACE(damaged);
    const ItemNode& node = nodes[static_cast<std::size_t>(damaged - 1)];
    ASSERT_EQ(node.Header.MethodDigit(), kMethodLzhuf);
    ASSERT_GT(node.Header.PackedSize, 4096);  // read in several pieces
    std::string bad = good;
    bad[static_cast<std::size_t>(node.DataPos + node.Header.PackedSize / 2)] ^= 0x10;
    WriteFileBytes(dir.host("M.TVO"), bad);
    int items = 0;
    PacketFault fault;
    EXPECT_EQ(CheckPacket(archive, dir.dos("M.TVO"), items, &fault), kStatusBadCrc);
    EXPECT_EQ(fault.place, PacketFault::Place::kItem);
    EXPECT_EQ(fault.number, damaged);
    EXPECT_EQ(fault.item, node.Header.StoredName.Text());
  }
}

TEST_F(PacketUpdateTest, AddOfAStoredNameReplacesThatItemInPlace) {
  std::string packet = MakePacket(117);
  archive.SetOptions(kOptionNameOnly);
  const std::string text = testing::SnippetText(900, 7);
  Add(packet, MakeFile("0050.PAS", text));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  std::vector<ItemNode> nodes = Directory(packet);
  // Still 117 items, so the old one was replaced and no second one added. Items count from 0001,
  // which puts 0050.PAS at index 49 with its neighbour 0051.PAS right behind it.
  ASSERT_EQ(nodes.size(), 117u);
  EXPECT_EQ(nodes[49].Header.StoredName.Text(), "0050.PAS");
  EXPECT_EQ(nodes[49].Header.UnpackedSize, 900);
  EXPECT_EQ(nodes[50].Header.StoredName.Text(), "0051.PAS");
  EXPECT_EQ(Join(Pieces(packet, "0050.PAS")), text);

  // Also where the items are not in name order: no second item of that name.
  std::vector<ItemSample> items = NumberedItems(3);
  // The order is now 0001, 0003, 0002. A search that gave up at 0003 because it is past 0002 would
  // miss the item and add a second one.
  std::swap(items[1], items[2]);
  WriteFileBytes(dir.host("U.TVO"), PacketBytes(items));
  Add(dir.dos("U.TVO"), MakeFile("0002.PAS", text));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  std::vector<std::string> names;
  for (const ItemNode& n : Directory(dir.dos("U.TVO"))) names.push_back(n.Header.StoredName.Text());
  // The replaced item keeps the third place; it is not moved to where name order would put it.
  EXPECT_EQ(names, (std::vector<std::string>{"0001.PAS", "0003.PAS", "0002.PAS"}));
  EXPECT_EQ(Join(Pieces(dir.dos("U.TVO"), "0002.PAS")), text);
}

// Contents of one byte and of none are kept unpacked under the method id for stored items, and the
// empty item is a full member of the packet.
TEST_F(PacketUpdateTest, SmallFilesAreStored) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"ONE.PAS", "\x1a"}, {"EMPTY.PAS", ""}};
  std::string packet = MakePacket(2);
  archive.SetOptions(kOptionNameOnly);
  for (const Case& c : cases) {
    Add(packet, MakeFile(c.name, c.bytes));
    ASSERT_EQ(archive.ArchiveStatus, 0) << c.name;
  }
  std::vector<ItemNode> nodes = Directory(packet);
  ASSERT_EQ(nodes.size(), 4u);
  // EMPTY.PAS was added after ONE.PAS but comes before it: a new name goes in by name order, here
  // behind 0001.PAS and 0002.PAS.
  const ItemHeader& empty = nodes[2].Header;
  const ItemHeader& one = nodes[3].Header;
  EXPECT_EQ(empty.StoredName.Text(), "EMPTY.PAS");
  // Compared over a given count of 5 characters, so the id needs no zero behind it.
  EXPECT_EQ(std::string(empty.MethodId.data(), 5), "-tv0-");
  EXPECT_EQ(empty.PackedSize, 0);
  EXPECT_EQ(empty.UnpackedSize, 0);
  EXPECT_EQ(std::string(one.MethodId.data(), 5), "-tv0-");
  EXPECT_EQ(one.PackedSize, 1);
  EXPECT_EQ(Join(Pieces(packet, "ONE.PAS")), "\x1a");
  EXPECT_EQ(archive.ArchiveStatus, 0);
  int items = 0;
  // The check of the whole packet has to get past an item without data as well.
  EXPECT_EQ(CheckPacket(archive, packet, items), 0);
}

TEST_F(PacketUpdateTest, HeaderFillerSetsTheDescriptiveFields) {
  std::string packet = MakePacket(1);
  archive.SetOptions(kOptionNameOnly);
  const std::string text = "program x;\r\n\x1a";
  // The filler runs during the add, when the unpacked size is already in the header, and what it
  // writes there ends up in the packet.
  archive.SetHeaderFiller([&](ItemHeader& h) {
    EXPECT_EQ(h.UnpackedSize, static_cast<std::int32_t>(text.size()));
    h.Subject.Assign("FILLED IN");
    h.Key = KeyOf(text);
  });
  Add(packet, MakeFile("0002.PAS", text));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  std::vector<ItemNode> nodes = Directory(packet);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1].Header.Subject.Text(), "FILLED IN");
  EXPECT_EQ(nodes[1].Header.Key, KeyOf(text));
  // The filler leaves the CRC-16 alone, so this value comes from the archive's own pass over the
  // file.
  EXPECT_EQ(nodes[1].Header.Crc16, Crc16Of(text));
}

TEST_F(PacketUpdateTest, AddPutsANewNameLastAndCopiesTheOtherItemsUnchanged) {
  std::string packet = MakePacket(117);
  const std::string before = ReadFileBytes(dir.host("P.TVO"));
  // Cuts off the trailer and the single zero byte in front of it that ends the items. What remains
  // is the part an add at the end has to copy byte for byte.
  const std::string items_before = before.substr(0, before.size() - kTrailerSize - 1);
  archive.SetOptions(kOptionNameOnly);
  Add(packet, MakeFile("0118.PAS", testing::SnippetText(700)));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  // The add closes the packet itself, on which Add relies.
  EXPECT_FALSE(archive.IsOpen());

  const std::string after = ReadFileBytes(dir.host("P.TVO"));
  ASSERT_EQ(after.compare(0, items_before.size(), items_before), 0);
  std::vector<ItemNode> nodes = Directory(packet);
  ASSERT_EQ(nodes.size(), 118u);
  EXPECT_EQ(nodes.back().Header.StoredName.Text(), "0118.PAS");
  // The trailer went into the new packet with the count moved on by one, so
  // that rewriting it afterwards changes no byte.
  const std::string trailer = testing::TrailerBytes("TEST PACKET", 118);
  // "TEST PACKET" is the default title of PacketBytes, so the old title must have been carried
  // over while the count went from 117 to 118.
  EXPECT_EQ(after.substr(after.size() - kTrailerSize - 1), std::string(1, '\0') + trailer);
  archive.OpenPacket(packet);
  PacketTrailer t;
  archive.ReadTrailer(t);
  archive.WriteTrailer(t, 118);
  archive.ClosePacket();
  EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), after);
  // The work files of the rewrite are gone as well.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"P.TVO"});
}

// One add fails because the file is missing, the other for lack of memory. In both cases the
// packet keeps its bytes and no work file stays in its folder.
TEST_F(PacketUpdateTest, FailedAddsLeaveThePacketUnchanged) {
  std::string packet = MakePacket(5);
  const std::string before = ReadFileBytes(dir.host("P.TVO"));
  archive.SetOptions(kOptionNameOnly);

  Add(packet, src.dos("MISSING.PAS"));
  // Status 2 is the DOS code for a file not found. It is about the file to be added: the packet
  // itself was opened without an error, which Add asserts.
  EXPECT_EQ(archive.ArchiveStatus, 2);

  // The limit concerns the block sizes the platform layer reports or grants to the archive, so
  // MakeFile below still writes its file.
  platform::SetLargestFreeBlock(1000);
  Add(packet, MakeFile("0006.PAS", "text\x1a"));
  EXPECT_EQ(archive.ArchiveStatus, kStatusNoMemory);
  platform::SetLargestFreeBlock(-1);

  EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"P.TVO"});
}

TEST_F(PacketUpdateTest, ThePacketStaysWholeUnderItsNameWhileTheNewOneIsWritten) {
  std::string packet = MakePacket(3);
  const std::string before = ReadFileBytes(dir.host("P.TVO"));
  // What a run that died leaves behind beside this packet goes with the next
  // rewrite (a link as a link); work files of another packet, and names that
  // only look alike, stay.
  WriteFileBytes(dir.host(".P.TVO.)4711-3("), "stale work file");
  ASSERT_EQ(symlink(dir.host("ELSEWHERE").c_str(), dir.host(".P.TVO.)4711-4(").c_str()), 0);
  WriteFileBytes(dir.host(".P.OLD.)4711-5("), "another packet's");
  WriteFileBytes(dir.host(".P.TVO.)x-1("), "not a work name");
  int calls = 0;
  archive.SetOptions(kOptionNameOnly);
  archive.SetHeaderFiller([&](ItemHeader&) {
    ++calls;
    EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), before);
    int work_files = 0;
    for (const std::string& name : dir.Names())
      if (platform::IsWorkFileOf("P.TVO", name)) ++work_files;
    EXPECT_EQ(work_files, 1);
    // The lock's companion, while the packet is being changed.
    EXPECT_TRUE(std::filesystem::exists(dir.host(".P.TVO.)lock(")));
  });
  Add(packet, MakeFile("0004.PAS", "four\x1a"));
  ASSERT_EQ(archive.ArchiveStatus, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".P.OLD.)4711-5(", ".P.TVO.)x-1(", "P.TVO"}));
  EXPECT_FALSE(std::filesystem::exists(dir.host("ELSEWHERE")));
}

// Goes through three cases on one packet of six items: a mask that matches nothing, masks that
// match some items, and a mask that matches all that are left.
TEST_F(PacketUpdateTest, DeleteItems) {
  std::string packet = MakePacket(6);
  const std::string before = ReadFileBytes(dir.host("P.TVO"));
  MaskList none;
  // No match is not an error: the status is 0 and the packet keeps its bytes.
  AddMask("0099.PAS", none, true);
  archive.OpenPacket(packet);
  archive.DeleteItems(none);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), before);

  MaskList some;
  AddMask("0002.PAS", some, true);
  // One exact name and one wildcard, so both kinds of mask are tried in a single pass.
  AddMask("0005.*", some, true);
  archive.OpenPacket(packet);
  archive.DeleteItems(some);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  std::vector<ItemNode> nodes = Directory(packet);
  std::vector<std::string> names;
  for (const ItemNode& n : nodes) names.push_back(n.Header.StoredName.Text());
  EXPECT_EQ(names, (std::vector<std::string>{"0001.PAS", "0003.PAS", "0004.PAS", "0006.PAS"}));
  PacketTrailer t;
  archive.OpenPacket(packet);
  archive.ReadTrailer(t);
  // The trailer's count has to follow the deletion: 6 - 2 = 4.
  EXPECT_EQ(t.ItemCount, 4);
  archive.ClosePacket();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"P.TVO"});

  // Deleting the items left removes the packet itself: it is never
  // rewritten as a packet without items, which could not be opened again.
  MaskList rest;
  AddMask("*", rest, true);
  archive.OpenPacket(packet);
  archive.DeleteItems(rest);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Runs the add in a child process under a file size limit, which makes writes fail as on a full
// disk without touching the limits of the test program.
TEST_F(PacketUpdateTest, ADiskThatFillsUpLeavesTheOldPacket) {
  std::string packet = MakePacket(40);
  const std::string before = ReadFileBytes(dir.host("P.TVO"));
  // Made before the fork, as the limit in the child holds for every file it writes and these 20000
  // bytes are above it.
  const std::string file = MakeFile("0041.PAS", testing::SnippetText(20000, 9));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The new packet may not grow past half the old one.
    signal(SIGXFSZ, SIG_IGN);
    // The 40 old items alone take more than half the old packet, so the rewrite hits the limit
    // however small the new item becomes. Ignoring SIGXFSZ turns that into a failed write instead
    // of the end of the process.
    rlimit limit{before.size() / 2, before.size() / 2};
    setrlimit(RLIMIT_FSIZE, &limit);
    PacketArchive a;
    a.SetOptions(kOptionNameOnly);
    a.OpenPacket(packet);
    a.AddFile(file);
    // _exit runs no destructors. A normal return would let the child's copy of the fixture delete
    // the folders the parent still checks.
    _exit(a.ArchiveStatus == kStatusDiskFull ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "status 101 expected";
  EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), before);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"P.TVO"});
}

// Every bit of a small packet flipped in turn: the exact check ends in a
// status code and nothing on disk changes. The trailer's banner and title are
// free text without a check; only its maker word and count are tried there.
// Without the exact check, a flip among the zero bits that fill a stream's
// last byte passes: the item still unpacks to the bytes its CRC-16 proves.
TEST_F(PacketUpdateTest, AFlippedBitAnywhereEndsInAStatusCode) {
  archive.SetOptions(kOptionNameOnly);
  archive.StartNewPacket(dir.dos("G.TVO"));
  MaskList files;
  // The one-byte text is stored and the other two are longer, so the flips also fall on items of
  // different kinds.
  for (const auto& [name, text] :
       {std::pair{"A.PAS", testing::SnippetText(300, 1)}, std::pair{"B.PAS", std::string("\x1a")},
        std::pair{"C.PAS", testing::SnippetText(200, 2)}}) {
    AddMask(MakeFile(name, text), files, false);
  }
  archive.SetRewriteTrailer(DefaultTrailer());
  archive.AddFiles(files);
  ASSERT_EQ(archive.ArchiveStatus, 0);
  const std::string good = ReadFileBytes(dir.host("G.TVO"));
  int items = 0;
  // The untouched packet has to pass, with its three items counted, before any flip is tried.
  ASSERT_EQ(CheckPacket(archive, dir.dos("G.TVO"), items), 0);
  ASSERT_EQ(items, 3);

  // Offset of the first trailer byte. The loop up to it covers headers, names, data and the zero
  // byte that ends the items.
  const std::size_t trailer = good.size() - kTrailerSize;
  // The 1 steps over the byte that stands before the banner text in the trailer.
  const std::size_t mark = trailer + 1 + kTrailerBanner.find("MERVOL");
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < trailer; ++i) offsets.push_back(i);
  for (std::size_t i = mark; i < mark + 6; ++i) offsets.push_back(i);
  // The last two bytes hold the item count, low byte first.
  offsets.push_back(good.size() - 2);
  offsets.push_back(good.size() - 1);
  int unnoticed = 0;
  for (std::size_t at : offsets) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
      WriteFileBytes(dir.host("G.TVO"), bad);
      if (CheckPacket(archive, dir.dos("G.TVO"), items, nullptr, {.exact = true}) == 0) {
        ++unnoticed;
        ADD_FAILURE() << "flip at byte " << at << " bit " << bit << " passed";
      }
      // The check may only read: the damaged file must stay as it was written, with nothing new
      // beside it.
      ASSERT_EQ(ReadFileBytes(dir.host("G.TVO")), bad);
      ASSERT_EQ(dir.Names(), std::vector<std::string>{"G.TVO"});
      // Ends the test at the sixth unnoticed flip, so that a broken check does not report
      // thousands of them.
      if (unnoticed > 5) return;
    }
  }
}

// Paths name the packet's directory in upper case, the host's is in lower
// case. When that directory is renamed between two adds, or a name that comes
// first in byte order appears beside it, the next operation follows the
// directory as it is now.
TEST_F(PacketUpdateTest, PacketDirectoryIsFollowedWhenItsNameChanges) {
  // Needs a host file system that tells case apart: work, wORK and Work are three different names
  // here.
  ASSERT_EQ(mkdir(dir.host("work").c_str(), 0755), 0);
  WriteFileBytes(dir.host("work/P.TVO"), PacketBytes(NumberedItems(2)));
  const std::string packet = dir.dos("WORK\\P.TVO");
  const std::string file = MakeFile("NEW.PAS", "BEGIN END.\x1a");
  // The directories' last changes lie in an earlier clock tick than the lookups.
  usleep(50000);
  Add(packet, file);
  ASSERT_EQ(archive.ArchiveStatus, 0);
  ASSERT_EQ(rename(dir.host("work").c_str(), dir.host("wORK").c_str()), 0);
  usleep(50000);
  Add(packet, file);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  // Two items and NEW.PAS. The second add replaced the item of the first, which shows that it
  // reached the same packet under the renamed directory.
  EXPECT_EQ(Directory(packet).size(), 3u);
  ASSERT_EQ(mkdir(dir.host("Work").c_str(), 0755), 0);  // "Work" comes before "wORK"
  archive.OpenPacket(packet);
  // The lookup now ends in the new, empty Work, hence 2 for a file not found. A remembered wORK
  // would still have opened the packet.
  EXPECT_EQ(archive.ArchiveStatus, 2);
}

}  // namespace
}  // namespace tavo::archive
