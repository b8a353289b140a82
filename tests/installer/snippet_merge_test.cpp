#include "installer/snippet_merge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/release_fixture.h"
#include "common/small_mount.h"
#include "platform/host_drive.h"

namespace tavo::installer {
namespace {

using testing::ReleaseFixture;
using testing::Snippet;
namespace fs = std::filesystem;

// Thrown where the program would end, with the exit code it was given. The archive's fatal handler
// uses the fixed code 1.
struct Stopped {
  std::uint16_t code;
};

TEST(NewStoredNameTest, CountGivesTheNameAndTakenNamesAreSkipped) {
  struct Case {
    std::uint16_t count;
    std::vector<std::string> taken;
    const char* name;
  };
  // The count itself is tried first, then the numbers above it until one is free. With 3, and
  // 0003, 0004 and 0006 taken, the answer is 0005. Gaps below the count are not filled: 3 with
  // 0001 and 0003 taken gives 0004, not 0002. Four digits are a minimum, so 10000 has five.
  const Case cases[] = {
      {37, {}, "0037.PAS"},
      {101, {"0001.PAS", "0100.PAS"}, "0101.PAS"},
      {10000, {}, "10000.PAS"},
      {3, {"0001.PAS", "0003.PAS"}, "0004.PAS"},
      {3, {"0003.PAS", "0004.PAS", "0006.PAS"}, "0005.PAS"},
      {1, {"0001.PAS"}, "0002.PAS"},  // an unreadable trailer starts from 0
  };
  for (const Case& c : cases) EXPECT_EQ(NewStoredName(c.count, c.taken), c.name) << c.count;
}

// A collection on a drive C: of its own, the program in C:\WORK, and the
// merge working on it with a fresh archive.
class SnippetMergeTest : public ::testing::Test {
 protected:
  SnippetMergeTest() {
    // Points drive C: at the fixture's root, so the DOS paths below reach its files.
    setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
    old_dir = fs::current_path();
    fs::current_path(fx.Work());
    archive.FatalHandler = [](const std::string&) { throw Stopped{1}; };
    merge.PacketDir = "C:\\TAVO";
  }
  // This body runs before the members are destroyed, so the working directory is left while the
  // fixture still exists.
  ~SnippetMergeTest() override {
    fs::current_path(old_dir);
    unsetenv(platform::kDriveCSetting);
  }

  // Builds the update archive and loads its directory; the nodes stay in
  // `update_list`.
  void LoadRelease(const std::vector<Snippet>& items) {
    fx.BuildRelease(items);
    update_list.LoadDirectory(platform::DosPath(fx.ReleaseArchive().string()));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(archive.ArchiveStatus, 0);
    archive.ClosePacket();
  }
  // Items count from 1. The reference points into update_list, so it is good only while the list
  // keeps its nodes.
  const archive::ItemNode& Item(int n) { return *update_list.NodeAt(n); }

  // Installs update item n into its packet as the driver does.
  void Install(int n) {
    // The release is open only while the item is unpacked into the buffer. It has to be closed
    // before AddSnippet, which works on another packet through the same archive object.
    merge.UpdateItem = &Item(n);
    archive.OpenPacket(platform::DosPath(fx.ReleaseArchive().string()));
    merge.ExtractToBuffer(Item(n));
    archive.ClosePacket();
    merge.AddSnippet("C:\\TAVO\\" + Item(n).Header.PacketName.Text(), merge.Text());
  }

  // Reads the item with the separate tvo program, so the merge code does not vouch for its own
  // output. The drive setting is taken out of its environment because the packet is given as a
  // host path, and its messages are kept out of the text.
  std::string Unpacked(const fs::path& packet, const std::string& stored) {
    std::string out;
    EXPECT_EQ(testing::Shell("env -u TAVO_DRIVE_C " + std::string(TAVO_BIN_DIR) + "/tvo cat " +
                                 testing::Quote(packet.string()) + " " + stored + " 2>/dev/null",
                             &out),
              0);
    return out;
  }

  // The order of the members matters: the lists are bound to the archive, and the merge to the
  // archive, target_list and buffer, so those must exist first and be destroyed later.
  ReleaseFixture fx;
  fs::path old_dir;
  archive::PacketArchive archive;
  archive::ItemListObject target_list{archive};
  archive::ItemListObject update_list{archive};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64000);
  // Codes that are multiples of 10000, 0 among them, return to the merge; others throw. So 101
  // stops the test's call, while 10000 does not.
  SnippetMerge merge{archive, target_list, buffer, [](std::uint16_t code) {
                       if (code % 10000 != 0) throw Stopped{code};
                     }};
};

TEST_F(SnippetMergeTest, AddTakesANameNoItemBearsAndCountsOnFromTheTrailer) {
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "one", ""},
                      {"CRT.TVO", "0002.PAS", "two", ""},
                      {"CRT.TVO", "0003.PAS", "three", ""}});
  // After a removal the trailer says 2 while 0003.PAS is still there.
  ASSERT_EQ(testing::Shell("env -u TAVO_DRIVE_C " + std::string(TAVO_BIN_DIR) + "/tvo delete " +
                           testing::Quote((fx.Collection() / "CRT.TVO").string()) + " 0002.PAS"),
            0);
  // The next number would be 2 + 1 = 3, but 0003.PAS is taken, so the new item must become
  // 0004.PAS.
  ASSERT_EQ(testing::TrailerCount(fx.Collection() / "CRT.TVO"), 2);
  LoadRelease({{"CRT.TVO", "0500.PAS", "new snippet", ""}});

  Install(1);
  EXPECT_EQ(testing::StoredNames(fx.Collection() / "CRT.TVO"),
            (std::vector<std::string>{"0001.PAS", "0003.PAS", "0004.PAS"}));
  // The trailer holds the number of items, 3, not the highest number in use, 4.
  EXPECT_EQ(testing::TrailerCount(fx.Collection() / "CRT.TVO"), 3);
  EXPECT_EQ(Unpacked(fx.Collection() / "CRT.TVO", "0003.PAS"), std::string("three\x1a"));
  EXPECT_EQ(Unpacked(fx.Collection() / "CRT.TVO", "0004.PAS"), std::string("new snippet\x1a"));
  // The new item keeps the key it had in the release, though its stored name has changed.
  EXPECT_EQ(testing::Keys(fx.Collection() / "CRT.TVO").back(), Item(1).Header.Key);

  // The packet ends with its trailer as a rewrite of the trailer would leave it.
  const std::string bytes = testing::ReadFileBytes(fx.Collection() / "CRT.TVO");
  archive::PacketTrailer trailer;
  archive.OpenPacket("C:\\TAVO\\CRT.TVO");
  archive.ReadTrailer(trailer);
  // Writing the trailer again with the same count must leave every byte as it was, which shows
  // that the add had already written it in full.
  archive.WriteTrailer(trailer, 3);
  archive.ClosePacket();
  EXPECT_EQ(testing::ReadFileBytes(fx.Collection() / "CRT.TVO"), bytes);
}

TEST_F(SnippetMergeTest, TheTemporaryFileNeverTouchesAUserFileOfThatName) {
  fx.AddToCollection({{"DOS.TVO", "0001.PAS", "dos", ""}});
  LoadRelease({{"DOS.TVO", "0700.PAS", "the new one", ""}});
  // The packet holds one item, so the next stored name is 0002.PAS, just the name of this file in
  // the current directory.
  testing::WriteFileBytes(fx.Work() / "0002.PAS", "the user's own file");

  Install(1);
  EXPECT_EQ(testing::ReadFileBytes(fx.Work() / "0002.PAS"), "the user's own file");
  EXPECT_EQ(merge.TempSnippetName(), "0002.PAS");
  EXPECT_EQ(testing::StoredNames(fx.Collection() / "DOS.TVO"),
            (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  // The private directory holds nothing after the add and goes with the merge.
  const std::string temp = merge.TempDir().HostPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(fs::is_empty(temp));
  // Only the owner may enter the directory, so other users cannot put a file or link under the
  // predictable name.
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);
  merge.TempDir().Remove();
  EXPECT_FALSE(fs::exists(temp));
}

// While the archive holds its changes, every text is saved to one file in the
// private folder, written again for each add: it holds exactly the last
// text, whether that is longer or shorter than the one before.
TEST_F(SnippetMergeTest, TheFileOfTheBatchHoldsExactlyTheLastText) {
  fx.AddToCollection({{"DOS.TVO", "0001.PAS", "dos", ""}});
  const std::string texts[] = {"a middling text", "a much longer text than the one before it",
                               "short", "short", "back to a middling one"};
  std::vector<Snippet> items;
  for (int i = 0; i < 5; ++i)
    items.push_back({"DOS.TVO", "070" + std::to_string(i) + ".PAS", texts[i], ""});
  LoadRelease(items);
  archive::PacketBatch batch;
  archive.SetBatch(&batch);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    Install(n);
    EXPECT_EQ(testing::ReadFileBytes(fs::path(merge.TempDir().HostPath()) / "SNIPPET.PAS"),
              texts[n - 1] + "\x1a");
  }
  batch.End(archive);
  EXPECT_EQ(archive.ArchiveStatus, 0);
  EXPECT_EQ(testing::StoredNames(fx.Collection() / "DOS.TVO").size(), 6u);
}

TEST_F(SnippetMergeTest, TextsReachThePacketWholeWithOneEndOfTextByte) {
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "x", ""}});
  // Longer than the 64000-byte buffer the merge was given, so the text cannot be held in that
  // buffer alone.
  std::string long_text;
  for (int i = 0; long_text.size() < 100000; ++i) long_text += "line " + std::to_string(i) + "\r\n";
  LoadRelease({{"CRT.TVO", "0801.PAS", long_text, ""}});
  Install(1);
  EXPECT_EQ(merge.Text().length, long_text.size() + 1);
  EXPECT_EQ(Unpacked(fx.Collection() / "CRT.TVO", "0002.PAS"), long_text + '\x1a');
}

// An update item that claims more bytes than its packed data can give stops
// the install as damaged before any room is made for the claim.
TEST_F(SnippetMergeTest, AClaimBeyondThePackedBytesStopsBeforeAnythingIsHeld) {
  LoadRelease({{"CRT.TVO", "0801.PAS", "short text", ""}});
  archive::ItemNode claim = Item(1);
  claim.Header.UnpackedSize = 2000000000;
  archive.OpenPacket(platform::DosPath(fx.ReleaseArchive().string()));
  try {
    merge.ExtractToBuffer(claim);
    ADD_FAILURE() << "the merge went on";
  } catch (const Stopped& stop) {
    EXPECT_EQ(stop.code, archive::kStatusBadSize);
  }
  archive.ClosePacket();
  EXPECT_LE(buffer.size(), 64000u);
}

TEST_F(SnippetMergeTest, BufferEndsEveryTextWithTheEndOfTextByte) {
  struct Case {
    std::string received;
    std::string text;
  };
  const Case cases[] = {
      {"", "\x1a"},            // an empty item becomes a one-byte text
      {"abc", "abc\x1a"},      // one is appended
      {"abc\x1a", "abc\x1a"},  // kept as it is
      {"abc\x1a"
       "def",
       "abc\x1a"},  // the text ends at the first one
      {"\x1a"
       "abc",
       "\x1a"},
      {std::string(70000, 'x'), std::string(70000, 'x') + '\x1a'},  // more than the buffer held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received.substr(0, 8));
    merge.BeginText();
    // In two pieces, as the archive hands them on.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.received.data());
    merge.BufferSink(bytes, c.received.size() / 2);
    merge.BufferSink(bytes + c.received.size() / 2, c.received.size() - c.received.size() / 2);
    merge.FinishText();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(merge.Text().Bytes()), merge.Text().length),
              c.text);
    // The text tvo keys a file by and checks a release against.
    EXPECT_EQ(InstalledText(c.received), c.text);
    EXPECT_EQ(InstallCutAt(c.received) != std::string::npos, c.text.size() < c.received.size());
  }
}

TEST_F(SnippetMergeTest, ObsoleteSnippetsGoAndTheirCountWithThem) {
  fx.AddToCollection({{"CRC.TVO", "0001.PAS", "keep one", ""},
                      {"CRC.TVO", "0002.PAS", "obsolete", "AFACF224"},
                      {"CRC.TVO", "0003.PAS", "keep two", ""},
                      {"DIRS.TVO", "0001.PAS", "only, obsolete", "9492A996"},
                      {"COMM.TVO", "0001.PAS", "not obsolete", ""}});
  const std::string comm = testing::ReadFileBytes(fx.Collection() / "COMM.TVO");
  merge.PacketDir = "C:\\TAVO\\";  // with or without the backslash
  merge.RemoveObsoleteSnippets();
  // Rows count from 1. The fifth is the last, and an empty name marks the end of the table.
  EXPECT_EQ(merge.ObsoleteTableRow(5).name, "DIRS.TVO");
  EXPECT_EQ(merge.ObsoleteTableRow(6).name, "");
  EXPECT_EQ(testing::StoredNames(fx.Collection() / "CRC.TVO"),
            (std::vector<std::string>{"0001.PAS", "0003.PAS"}));
  EXPECT_EQ(testing::TrailerCount(fx.Collection() / "CRC.TVO"), 2);
  // The obsolete item was the only one in this packet, so the file itself goes instead of staying
  // as an empty packet.
  EXPECT_FALSE(fs::exists(fx.Collection() / "DIRS.TVO"));
  EXPECT_EQ(testing::ReadFileBytes(fx.Collection() / "COMM.TVO"), comm);
  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;

  // A second pass finds nothing to do.
  const auto after = fx.PacketBytes();
  merge.PacketDir = "C:\\TAVO";
  merge.RemoveObsoleteSnippets();
  EXPECT_EQ(fx.PacketBytes(), after);
}

TEST_F(SnippetMergeTest, AnObsoleteItemGoesAloneByNameAndKeyAndTheTrailerCountsWhatStays) {
  fx.AddToCollection({{"CRC.TVO", "OLDLOCK.PAS", "the user's own", ""},
                      {"CRC.TVO", "OLDLOCK", "obsolete", "AFACF224"},
                      {"CRC.TVO", "0003.PAS", "keep", ""}});
  // A trailer that counts wrong: afterwards it counts the items there are.
  std::string bytes = testing::ReadFileBytes(fx.Collection() / "CRC.TVO");
  // The count now says 7 where there are three items. Merely taking one off would give 6, so the 2
  // expected below proves that the items are counted afresh.
  bytes[bytes.size() - 2] = 7;
  testing::WriteFileBytes(fx.Collection() / "CRC.TVO", bytes);
  merge.RemoveObsoleteSnippets();
  EXPECT_EQ(testing::StoredNames(fx.Collection() / "CRC.TVO"),
            (std::vector<std::string>{"0003.PAS", "OLDLOCK.PAS"}));
  EXPECT_EQ(Unpacked(fx.Collection() / "CRC.TVO", "OLDLOCK.PAS"),
            std::string("the user's own\x1a"));
  EXPECT_EQ(testing::TrailerCount(fx.Collection() / "CRC.TVO"), 2);
}

TEST_F(SnippetMergeTest, ASaveThatFallsShortStopsWithTheHostsReasonAndAddsNothing) {
  fx.AddToCollection({{"DOS.TVO", "0001.PAS", "dos", ""}});
  std::string long_text;
  for (int i = 0; long_text.size() < 40000; ++i) long_text += "line " + std::to_string(i) + "\r\n";
  LoadRelease({{"DOS.TVO", "0701.PAS", long_text, ""}});
  const fs::path tmp = fx.Root() / "TMP";
  tavo::testing::SmallFileSystem small(tmp, 16384);
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  // Set before the first Install, so that the merge's private directory is made on the small file
  // system. The text of over 40000 bytes cannot fit there.
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string before = testing::ReadFileBytes(fx.Collection() / "DOS.TVO");
  std::uint16_t code = 0;
  try {
    Install(1);
  } catch (const Stopped& stop) {
    code = stop.code;
  }
  unsetenv("TMPDIR");
  EXPECT_EQ(code, 101);  // "Disk is full"
  // The text is saved to the temporary file before the packet is changed, so a failed save leaves
  // the packet byte for byte as it was.
  EXPECT_EQ(testing::ReadFileBytes(fx.Collection() / "DOS.TVO"), before);
  EXPECT_TRUE(fs::is_empty(merge.TempDir().HostPath()));

  int error = 0;
  // SaveText reports in two ways: 7 is its own result, while the host's reason, 101, comes back
  // through the pointer.
  EXPECT_EQ(SnippetMerge::SaveText(merge.Text(), merge.TempDir().DosPath() + "\\X.PAS", &error), 7);
  EXPECT_EQ(error, 101);
}

TEST_F(SnippetMergeTest, AlreadyInstalledByKeyAndMissingPacketsStop) {
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "present", ""}});
  LoadRelease({{"CRT.TVO", "0901.PAS", "present", ""},
               {"CRT.TVO", "0902.PAS", "absent", ""},
               {"DOS.TVO", "0903.PAS", "its packet is missing", ""}});
  // IsAlreadyInstalled compares against UpdateItem, so that has to be set before each call. Item 1
  // is found although it is stored as 0001.PAS here and as 0901.PAS in the release.
  merge.UpdateItem = &Item(1);
  EXPECT_TRUE(merge.IsAlreadyInstalled("C:\\TAVO\\CRT.TVO"));
  merge.UpdateItem = &Item(2);
  EXPECT_FALSE(merge.IsAlreadyInstalled("C:\\TAVO\\CRT.TVO"));
  merge.UpdateItem = &Item(3);
  // A missing packet counts as not installed and does not stop anything yet; that happens only in
  // the add.
  EXPECT_FALSE(merge.IsAlreadyInstalled("C:\\TAVO\\DOS.TVO"));
  // The add of an item whose packet is missing ends the program.
  EXPECT_THROW(Install(3), Stopped);
  // The failed add must not create the missing packet.
  EXPECT_FALSE(fs::exists(fx.Collection() / "DOS.TVO"));
}

}  // namespace
}  // namespace tavo::installer
