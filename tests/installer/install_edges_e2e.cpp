// The bundled release in a real terminal (tmux, 80x25) where the DOS model
// meets the host: full and small file systems, names without extension, a
// start outside drive C:, deep directories, packets that cannot be written.
// Every case checks the packets afterwards: sound, every item stored under
// the key of its text, nothing of the user's gone.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/release_fixture.h"
#include "common/small_mount.h"
#include "common/snippet_text.h"
#include "platform/file_lock.h"

namespace tavo::installer::testing {
namespace {

using tavo::testing::SmallFileSystem;

constexpr std::uint32_t kObsoleteCrc = 0xAFACF224;
constexpr std::uint32_t kObsoleteDirs = 0x9492A996;

class InstallEdgesE2E : public ::testing::Test {
 protected:
  ReleaseFixture fx;

  // The keys the collection holds once the first `items` items of the
  // release are in, from the keys it held before (no obsolete ones there).
  std::map<std::string, std::vector<std::uint32_t>> WithItems(
      std::map<std::string, std::vector<std::uint32_t>> keys, std::size_t items) const {
    for (std::size_t i = 0; i < items; ++i) {
      auto& k = keys[fx.release[i].packet];
      if (std::find(k.begin(), k.end(), SnippetKey(fx.release[i])) == k.end())
        k.push_back(SnippetKey(fx.release[i]));
    }
    return keys;
  }

  // Sound packets, every item keyed by its text, no work file beside them.
  void ExpectSoundCollection() const {
    std::string output;
    EXPECT_TRUE(fx.PacketsPass(&output)) << output;
    EXPECT_EQ(fx.WronglyKeyedItems(), std::vector<std::string>{});
    EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});
  }

  // Runs `command` in `dir`, Enter at the path prompt; waits for `message`
  // (when given: a fatal box, taken with Enter) and gives the exit code.
  int RunWithEnter(const fs::path& dir, const std::string& command, const std::string& message = "",
                   std::string* screen = nullptr) {
    TmuxPane pane(dir, command);
    EXPECT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
    pane.SendKeys("Enter");
    if (!message.empty()) {
      EXPECT_TRUE(pane.WaitFor(message)) << pane.Capture();
      pane.SendKeys("Enter");
    }
    const int code = pane.ExitCode();
    if (screen != nullptr) *screen = pane.Capture();
    return code;
  }

  std::string Run() const { return fx.Environment() + " ./tavo-update"; }

  // The keys after a whole install of the release from `before`: the
  // obsolete ones gone (with the packets they leave empty), the new ones in.
  std::map<std::string, std::vector<std::uint32_t>> Installed(
      std::map<std::string, std::vector<std::uint32_t>> before) const {
    for (auto& [name, k] : before)
      std::erase_if(k,
                    [](std::uint32_t key) { return key == kObsoleteCrc || key == kObsoleteDirs; });
    std::erase_if(before, [](const auto& entry) { return entry.second.empty(); });
    return WithItems(before, fx.release.size());
  }

  // Starts the release by its full name in `dir`, takes the proposed packet
  // directory and expects the release notes, which say `notes`; Esc ends.
  void InstallFrom(const fs::path& dir, const std::string& notes) {
    TmuxPane pane(dir, fx.Environment() + " " + Quote(fx.Release().string()));
    ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
    EXPECT_NE(pane.Capture().find("C:\\TAVO\\"), std::string::npos) << pane.Capture();
    pane.SendKeys("Enter");
    ASSERT_TRUE(pane.WaitFor(notes)) << pane.Capture();
    pane.SendKeys("Escape");
    EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  }

  // No work file or temporary folder left in `dir`.
  static void ExpectNothingLeftIn(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "NEWFOR.311" || name.starts_with(".tavo_e2e_")) << dir << ": " << name;
    }
  }
};

// The keys of each packet in ascending order (new items go in among the
// others in stored-name order).
std::map<std::string, std::vector<std::uint32_t>> Sorted(
    std::map<std::string, std::vector<std::uint32_t>> keys) {
  for (auto& [name, k] : keys) std::sort(k.begin(), k.end());
  return keys;
}

TEST_F(InstallEdgesE2E, AFullTemporaryFolderStopsBeforeTheItemAndALaterRunCompletes) {
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "{ CRT: clear }\r\n", ""},
                      {"DOS.TVO", "0001.PAS", "{ DOS: free }\r\n", ""}});
  fx.BuildRelease({{"CRT.TVO", "0101.PAS", "{ a small one }\r\n", ""},
                   {"DOS.TVO", "0102.PAS", tavo::testing::SnippetText(40000), ""},
                   {"CRT.TVO", "0103.PAS", "{ after the long one }\r\n", ""}});
  const fs::path tmp = fx.Root() / "TMP";
  SmallFileSystem small(tmp, 16384);
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  const auto before = fx.CollectionKeys();

  std::string screen;
  EXPECT_EQ(RunWithEnter(fx.Work(),
                         fx.Environment() + " TMPDIR=" + Quote(tmp.string()) + " ./tavo-update",
                         "ERROR : TAVO file. Disk is full", &screen),
            1);
  EXPECT_NE(screen.find("tavo-update: ERROR : TAVO file. Disk is full"), std::string::npos)
      << screen;
  // The packets as they were before the long item: the first one is in.
  EXPECT_EQ(fx.CollectionKeys(), WithItems(before, 1));
  ExpectSoundCollection();

  // With room for it, the next run adds the rest.
  EXPECT_EQ(RunWithEnter(fx.Work(), Run()), 0);
  EXPECT_EQ(fx.CollectionKeys(), WithItems(before, 3));
  ExpectSoundCollection();
}

TEST_F(InstallEdgesE2E, AnObsoleteItemWithoutExtensionGoesAloneAndTheCountFollows) {
  fx.AddToCollection({{"CRC.TVO", "OLDLOCK.PAS", "{ the user's own lock }\r\n", ""},
                      {"CRC.TVO", "OLDLOCK", "{ the obsolete lock }\r\n", "AFACF224"},
                      {"CRC.TVO", "0003.PAS", "{ CRC-16 }\r\n", ""}});
  fx.BuildRelease({{"CRC.TVO", "0101.PAS", "{ a new CRC snippet }\r\n", ""}});
  auto before = fx.CollectionKeys();
  std::erase(before["CRC.TVO"], kObsoleteCrc);

  EXPECT_EQ(RunWithEnter(fx.Work(), Run()), 0);
  EXPECT_EQ(Sorted(fx.CollectionKeys()), Sorted(WithItems(before, 1)));
  EXPECT_EQ(StoredNames(fx.Collection() / "CRC.TVO"),
            (std::vector<std::string>{"0003.PAS", "0004.PAS", "OLDLOCK.PAS"}));
  EXPECT_EQ(TrailerCount(fx.Collection() / "CRC.TVO"), 3);
  ExpectSoundCollection();
}

TEST_F(InstallEdgesE2E, FreeSpaceIsThatOfTheCurrentDirectoryNotOfDriveC) {
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "{ CRT: clear }\r\n", ""}});
  fx.BuildRelease({{"CRT.TVO", "0101.PAS", tavo::testing::SnippetText(120000), ""}});
  const auto payload = fs::file_size(fx.ReleaseArchive());
  ASSERT_GT(payload, 3 * 4096u);
  // Room for half the release where the work file goes; drive C: has plenty.
  const fs::path here = fx.Root() / "SMALL";
  SmallFileSystem small(here, payload / 2 / 4096 * 4096);
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  const auto before = fx.PacketBytes();

  TmuxPane pane(here, fx.Environment() + " " + Quote(fx.Release().string()));
  ASSERT_TRUE(
      pane.WaitFor("We Need AT LEAST " + std::to_string(2 * payload) + " bytes of FREE disk space"))
      << pane.Capture();
  pane.SendKeys("Enter");
  EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
  EXPECT_FALSE(fs::exists(here / "TAVO9502.DDD"));
  EXPECT_EQ(fx.PacketBytes(), before);
}

TEST_F(InstallEdgesE2E, StartedOutsideDriveCItWorksInTheRealCurrentDirectory) {
  fx.BuildDefault();
  const auto before = fx.CollectionKeys();
  const fs::path outside = fx.Root().string() + "_outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  WriteFileBytes(outside / "NEWFOR.311", "NOTES BESIDE THE USER\r\n");

  InstallFrom(outside, "NOTES BESIDE THE USER");
  EXPECT_EQ(Sorted(fx.CollectionKeys()), Sorted(Installed(before)));
  ExpectSoundCollection();
  ExpectNothingLeftIn(outside);
  EXPECT_FALSE(fs::exists(fx.Root() / "TAVO9502.DDD"));
  fs::remove_all(outside);
}

TEST_F(InstallEdgesE2E, ACurrentDirectoryDeeperThanTheDosFormReachesItsFiles) {
  fx.BuildDefault();
  const auto before = fx.CollectionKeys();
  // C:\WORK\ and three names of 30 characters: 101 characters.
  const fs::path deep =
      fx.Work() / std::string(30, 'a') / std::string(30, 'b') / std::string(30, 'c');
  fs::create_directories(deep);
  WriteFileBytes(deep / "NEWFOR.311", "NOTES DOWN DEEP\r\n");

  InstallFrom(deep, "NOTES DOWN DEEP");
  EXPECT_EQ(Sorted(fx.CollectionKeys()), Sorted(Installed(before)));
  ExpectSoundCollection();
  ExpectNothingLeftIn(deep);
}

TEST_F(InstallEdgesE2E, APacketThatCannotBeWrittenIsNamedWithTheHostsReason) {
  fx.BuildDefault();
  const fs::path packet = fx.Collection() / "DOS.TVO";
  tavo::testing::ReadOnlyFile read_only(packet);
  if (!read_only.Mounted() || !read_only.Reason().empty()) GTEST_SKIP() << read_only.Reason();
  const std::string dos = ReadFileBytes(packet);
  const fs::path err = fx.Root() / "stderr.txt";

  EXPECT_EQ(RunWithEnter(fx.Work(), Run() + " 2>" + Quote(err.string()), "Error Check TAVO pack"),
            1);
  EXPECT_EQ(ReadFileBytes(err),
            "tavo-update: Error Check TAVO pack: " + packet.string() + ": Read-only file system\n");
  EXPECT_EQ(ReadFileBytes(packet), dos);
  ExpectSoundCollection();
}

TEST_F(InstallEdgesE2E, AnOldReleaseCopyThatCannotBeReplacedStopsTheRunWithTheHostsReason) {
  fx.BuildDefault();
  // An earlier run's copy of a release, which this run can neither remove
  // nor create anew (it stays writable): it must not be installed in place of
  // the copy that failed.
  const fs::path old = fx.Work() / "TAVO9502.DDD";
  fs::copy_file(fx.ReleaseArchive(), old);
  tavo::testing::PinnedFile pinned(old);
  if (!pinned.Mounted()) GTEST_SKIP() << pinned.Reason();
  const auto before = fx.PacketBytes();
  const fs::path err = fx.Root() / "stderr.txt";

  TmuxPane pane(fx.Work(), Run() + " 2>" + Quote(err.string()));
  EXPECT_TRUE(pane.WaitFor("ERROR : TAVO file.")) << pane.Capture();
  pane.SendKeys("Enter");
  EXPECT_EQ(pane.ExitCode(), 1);
  EXPECT_EQ(ReadFileBytes(err), "tavo-update: ERROR : TAVO file. File access denied: " +
                                    old.string() + ": Device or resource busy\n");
  EXPECT_EQ(fx.PacketBytes(), before);
}

TEST_F(InstallEdgesE2E, APacketNameOfTwoCasesStopsTheRunAndNamesBoth) {
  fx.BuildDefault();
  // CRT.TVO as two files that differ in case only, neither of them exact.
  fs::rename(fx.Collection() / "CRT.TVO", fx.Collection() / "Crt.tvo");
  fs::copy_file(fx.Collection() / "Crt.tvo", fx.Collection() / "crt.tvo");
  const std::string bytes = ReadFileBytes(fx.Collection() / "Crt.tvo");
  const fs::path err = fx.Root() / "stderr.txt";

  EXPECT_EQ(RunWithEnter(fx.Work(), Run() + " 2>" + Quote(err.string()), "Error Check TAVO pack"),
            1);
  const std::string dir = fx.Collection().string() + "/";
  EXPECT_EQ(ReadFileBytes(err), "tavo-update: Error Check TAVO pack: " + dir +
                                    "CRT.TVO: the name matches " + dir + "Crt.tvo and " + dir +
                                    "crt.tvo, none of them exactly\n");
  EXPECT_EQ(ReadFileBytes(fx.Collection() / "Crt.tvo"), bytes);
  EXPECT_EQ(ReadFileBytes(fx.Collection() / "crt.tvo"), bytes);
}

TEST_F(InstallEdgesE2E, AnInstallWaitsForAPacketAnotherProgramChangesAndCtrlCEndsTheWait) {
  fx.BuildDefault();
  const auto before = fx.PacketBytes();
  const auto keys = fx.CollectionKeys();
  const fs::path err = fx.Root() / "stderr.txt";
  {
    // Another program is changing every packet.
    std::vector<platform::FileLock> others(before.size());
    std::size_t i = 0;
    for (const auto& [name, bytes] : before)
      ASSERT_EQ(others[i++].Take((fx.Collection() / name).string()), platform::LockResult::kLocked);
    TmuxPane pane(fx.Work(), Run() + " 2>" + Quote(err.string()));
    ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
    pane.SendKeys("Enter");
    EXPECT_TRUE(pane.WaitFor("waiting for another program that is changing ")) << pane.Capture();
    pane.SendKeys("C-c");
    EXPECT_TRUE(pane.WaitFor("ERROR : TAVO file. File access denied")) << pane.Capture();
    pane.SendKeys("Enter");
    EXPECT_EQ(pane.ExitCode(), 1);
    EXPECT_NE(
        ReadFileBytes(err).find(": the wait for another program that is changing it was ended\n"),
        std::string::npos)
        << ReadFileBytes(err);
    EXPECT_EQ(fx.PacketBytes(), before);

    // Waited for to the end, the install goes on once the other program is done.
    TmuxPane again(fx.Work(), Run());
    ASSERT_TRUE(again.WaitFor("TAVO Files Path :")) << again.Capture();
    again.SendKeys("Enter");
    EXPECT_TRUE(again.WaitFor("waiting for another program that is changing ")) << again.Capture();
    for (platform::FileLock& other : others) other.Release();
    EXPECT_EQ(again.ExitCode(), 0) << again.Capture();
  }
  EXPECT_EQ(Sorted(fx.CollectionKeys()), Sorted(Installed(keys)));
  ExpectSoundCollection();
}

// Items of the release whose headers claim 2 GB of a few packed bytes are
// damaged: under a memory limit far below the claim, the install stops at
// once with the status text (not a run-time error), exit status 1.
TEST_F(InstallEdgesE2E, AClaimedSizeBeyondThePackedBytesStopsCleanlyUnderAMemoryLimit) {
  fx.BuildDefault(3);
  const std::string archive = ReadFileBytes(fx.ReleaseArchive());
  std::string release = ReadFileBytes(fx.Release());
  // Every item claims it, whichever the install takes first.
  for (std::size_t at = release.size() - archive.size(); release[at] != 0;) {
    ASSERT_EQ(release.substr(at + 2, 3), "-tv");
    const std::uint32_t claim = 2000000000u;
    for (int i = 0; i < 4; ++i) release[at + 11 + i] = static_cast<char>(claim >> (8 * i));
    const std::size_t length = static_cast<unsigned char>(release[at]);
    unsigned sum = 0;
    for (std::size_t i = 2; i < length + 2; ++i) sum += static_cast<unsigned char>(release[at + i]);
    release[at + 1] = static_cast<char>(sum);
    std::uint32_t packed = 0;
    for (int i = 3; i >= 0; --i)
      packed =
          packed << 8 | static_cast<unsigned char>(release[at + 7 + static_cast<std::size_t>(i)]);
    at += length + 2 + packed;
  }
  WriteFileBytes(fx.Release(), release);
  const fs::path err = fx.Root() / "stderr.txt";
  EXPECT_EQ(RunWithEnter(fx.Work(), "ulimit -v 1000000; " + Run() + " 2>" + Quote(err.string()),
                         "TAVO Header has bad file size"),
            1);
  EXPECT_EQ(ReadFileBytes(err), "tavo-update: ERROR : TAVO file. TAVO Header has bad file size\n");
  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;
  EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavo::installer::testing
