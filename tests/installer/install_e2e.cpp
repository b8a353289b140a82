// The bundled release run in a real terminal (tmux, 80x25) on a collection
// built with the packet tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/release_fixture.h"

namespace tavo::installer::testing {
namespace {

constexpr std::uint32_t kObsoleteCrc = 0xAFACF224;
constexpr std::uint32_t kObsoleteDirs = 0x9492A996;

// The key tvo gives a snippet (its text with the end-of-text byte).
std::uint32_t KeyOf(const Snippet& s) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : s.text + '\x1a') {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc;
}

class InstallE2E : public ::testing::Test {
 protected:
  ReleaseFixture fx;

  // Starts the release in the work directory and waits for the path prompt.
  std::unique_ptr<TmuxPane> StartAtPrompt() {
    auto pane = std::make_unique<TmuxPane>(fx.Work(), fx.Environment() + " ./tavo-update");
    EXPECT_TRUE(pane->WaitFor("TAVO Files Path :")) << pane->Capture();
    return pane;
  }

  // What every packet should hold after a complete install, from the keys it
  // held before: obsolete keys gone, every release item whose key was not
  // there appended in release order.
  std::map<std::string, std::vector<std::uint32_t>> ExpectedKeys(
      const std::map<std::string, std::vector<std::uint32_t>>& before, std::size_t items) {
    auto keys = before;
    for (auto& [name, k] : keys)
      std::erase_if(k,
                    [](std::uint32_t key) { return key == kObsoleteCrc || key == kObsoleteDirs; });
    for (std::size_t i = 0; i < items; ++i) {
      auto& k = keys[fx.release[i].packet];
      if (std::find(k.begin(), k.end(), KeyOf(fx.release[i])) == k.end())
        k.push_back(KeyOf(fx.release[i]));
    }
    std::erase_if(keys, [](const auto& entry) { return entry.second.empty(); });
    return keys;
  }

  std::map<std::string, std::vector<std::uint32_t>> CollectionKeys() {
    std::map<std::string, std::vector<std::uint32_t>> keys;
    for (const auto& [name, bytes] : fx.PacketBytes()) keys[name] = Keys(fx.Collection() / name);
    return keys;
  }
};

TEST_F(InstallE2E, EnterInstallsEveryNewItemAndASecondRunAddsNothing) {
  fx.BuildDefault();
  const auto before = CollectionKeys();
  std::map<std::string, int> counts_before;
  for (const auto& [name, keys] : before)
    counts_before[name] = TrailerCount(fx.Collection() / name);

  WriteFileBytes(fx.Work() / "NEWFOR.311", "NEW FOR THIS RELEASE\r\n");
  {
    auto pane = StartAtPrompt();
    EXPECT_NE(pane->Capture().find("C:\\TAVO\\"), std::string::npos) << pane->Capture();
    pane->SendKeys("Enter");
    // The release notes at the end, until Esc.
    ASSERT_TRUE(pane->WaitFor("NEW FOR THIS RELEASE")) << pane->Capture();
    pane->SendKeys("Escape");
    ASSERT_EQ(pane->ExitCode(), 0) << pane->Capture();
  }

  const auto expected = ExpectedKeys(before, fx.release.size());
  EXPECT_EQ(CollectionKeys(), expected);
  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;
  EXPECT_FALSE(fs::exists(fx.Collection() / "DIRS.TVO"));  // its only snippet was obsolete
  EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});  // no work file left
  EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
  for (const auto& [name, keys] : expected) {
    const int removed = name == "CRC.TVO" ? 1 : 0;
    const int added = int(keys.size()) - (int(before.at(name).size()) - removed);
    EXPECT_EQ(TrailerCount(fx.Collection() / name), counts_before[name] - removed + added) << name;
  }
  // New stored names are unique in their packet.
  for (const auto& [name, keys] : expected) {
    auto names = StoredNames(fx.Collection() / name);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << name;
  }

  const auto after_first = fx.PacketBytes();
  fs::remove(fx.Work() / "NEWFOR.311");
  {
    auto pane = StartAtPrompt();
    pane->SendKeys("Enter");
    ASSERT_EQ(pane->ExitCode(), 0) << pane->Capture();
  }
  EXPECT_EQ(fx.PacketBytes(), after_first);
  EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
}

// Esc pressed with the Enter that takes the path waits in the keyboard buffer
// until the item loop looks for it between items, however fast the items go
// (an Esc sent while the loop runs could come after its end). Esc after each
// item k is the batch tests' case.
TEST_F(InstallE2E, EscTypedAheadStopsTheItemLoopBetweenItems) {
  std::vector<Snippet> items;
  static const char* const packets[] = {"CRT.TVO", "DOS.TVO", "CRC.TVO"};
  fx.AddToCollection({{"CRT.TVO", "0001.PAS", "{ CRT }\r\n", ""},
                      {"DOS.TVO", "0001.PAS", "{ DOS }\r\n", ""},
                      {"CRC.TVO", "0001.PAS", "{ CRC }\r\n", ""}});
  for (int i = 0; i < 300; ++i)
    items.push_back({packets[i % 3], std::to_string(1000 + i) + ".PAS",
                     "{ snippet " + std::to_string(i) + " }\r\n", ""});
  fx.BuildRelease(items);
  const auto before = CollectionKeys();

  auto pane = StartAtPrompt();
  pane->SendKeys("Enter Escape");
  ASSERT_EQ(pane->ExitCode(), 0) << pane->Capture();

  // The items installed are the first k of the release, each complete.
  const auto after = CollectionKeys();
  std::size_t added = 0;
  for (const auto& [name, keys] : after) added += keys.size() - before.at(name).size();
  EXPECT_LT(added, items.size());
  EXPECT_EQ(after, ExpectedKeys(before, added));
  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;
  EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
}

// A path that names no directory, or one the field cut short, installs
// nothing and says so: a box before the release notes, the same words on
// stderr, exit code 1. A paste past the field's end does not hold the
// program up key by key.
TEST_F(InstallE2E, APathThatNamesNoDirectoryInstallsNothingAndFails) {
  struct Case {
    const char* name;
    std::string typed;
    const char* box;
  };
  const Case cases[] = {
      {"no such directory", "C:\\NOWHERE", "No such directory : C:\\NOWHERE"},
      // 150 characters into a field of 43; C:\TAVO\ exists, the rest is cut.
      {"cut by the field", "C:\\TAVO\\" + std::string(142, 'X'),
       "Path cut by the field : C:\\TAVO\\XXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseFixture f;
    f.BuildDefault();
    WriteFileBytes(f.Work() / "NEWFOR.311", "NEW FOR THIS RELEASE\r\n");
    const auto before = f.PacketBytes();
    TmuxPane pane(f.Work(), f.Environment() + " ./tavo-update 2>err.txt");
    ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
    pane.SendText(c.typed);  // the first key replaces the proposal
    pane.SendKeys("Enter");
    // Refused keys only ring the bell: the 107 keys past the field's end
    // once took 0.2 s each.
    ASSERT_TRUE(pane.WaitFor(c.box, 5000)) << pane.Capture();
    pane.SendKeys("Enter");
    ASSERT_TRUE(pane.WaitFor("NEW FOR THIS RELEASE")) << pane.Capture();  // the end still runs
    pane.SendKeys("Escape");
    EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
    EXPECT_NE(ReadFileBytes(f.Work() / "err.txt").find(std::string("tavo-update: ") + c.box),
              std::string::npos)
        << ReadFileBytes(f.Work() / "err.txt");
    EXPECT_EQ(f.PacketBytes(), before);  // not even the obsolete snippets went
    EXPECT_FALSE(fs::exists(f.Work() / "TAVO9502.DDD"));
  }
}

// Once the terminal is back, the user reads what the install did.
TEST_F(InstallE2E, AnInstallSaysWhatItDidOnStandardOutput) {
  fx.BuildDefault();
  // Wide enough for the line; stderr elsewhere, so that the pane holds
  // standard output alone.
  TmuxPane pane(fx.Work(), fx.Environment() + " ./tavo-update 2>err.txt", 200, 25);
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  pane.SendKeys("Enter");
  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();
  // Twelve items, the first already in CRT.TVO; the two obsolete snippets.
  EXPECT_TRUE(pane.WaitFor("tavo-update: 11 snippets added, 1 already there, 2 obsolete removed: " +
                           fx.Collection().string() + "\n"))
      << pane.Capture();
  EXPECT_EQ(ReadFileBytes(fx.Work() / "err.txt"), "");
}

// TAVO names the collection, also as a host path with drive C: elsewhere: it
// is proposed and installed into, never a collection the drive search finds.
TEST_F(InstallE2E, TavoAsAHostPathIsTheCollectionInstalledInto) {
  fx.BuildDefault();
  const auto before = CollectionKeys();
  // Another collection, first in the drive's order.
  fs::create_directories(fx.Root() / "BACKUP");
  fs::copy(fx.Collection() / "CRT.TVO", fx.Root() / "BACKUP" / "CRT.TVO");
  const std::string backup = ReadFileBytes(fx.Root() / "BACKUP" / "CRT.TVO");
  TmuxPane pane(fx.Work(), "TAVO_DRIVE_C=" + Quote(fx.Root().string()) +
                               " TAVO=" + Quote(fx.Collection().string()) + " ./tavo-update");
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  EXPECT_NE(pane.Capture().find("TAVO Files Path : C:\\TAVO\\"), std::string::npos)
      << pane.Capture();
  pane.SendKeys("Enter");
  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();
  EXPECT_EQ(CollectionKeys(), ExpectedKeys(before, fx.release.size()));
  EXPECT_EQ(ReadFileBytes(fx.Root() / "BACKUP" / "CRT.TVO"), backup);
}

// A TAVO directory the DOS form cannot hold stops the run before anything
// is written, with its name and the reason on stderr.
TEST_F(InstallE2E, ATavoDirectoryWithoutADosFormStopsBeforeAnythingIsWritten) {
  fx.BuildDefault();
  const fs::path deep = fx.Root() / std::string(40, 'D') / std::string(40, 'E') / "TAVO";
  fs::create_directories(deep);
  fs::copy(fx.Collection() / "CRT.TVO", deep / "CRT.TVO");
  tavo::testing::TempFolder outside{"tavo_outside_"};
  fs::copy(fx.Collection() / "CRT.TVO", outside.path() / "CRT.TVO");
  struct Case {
    const char* name;
    fs::path dir;
    const char* why;
  };
  for (const Case& c : {Case{"too long", deep, "is longer than 79 characters"},
                        Case{"outside drive C:", outside.path(), "lies outside drive C:"}}) {
    SCOPED_TRACE(c.name);
    const std::string crt = ReadFileBytes(c.dir / "CRT.TVO");
    TmuxPane pane(fx.Work(), "TAVO_DRIVE_C=" + Quote(fx.Root().string()) +
                                 " TAVO=" + Quote(c.dir.string()) + " ./tavo-update 2>err.txt");
    ASSERT_TRUE(pane.WaitFor("TAVO names")) << pane.Capture();
    pane.SendKeys("Enter");
    EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
    const std::string err = ReadFileBytes(fx.Work() / "err.txt");
    EXPECT_NE(err.find("tavo-update: TAVO names " + c.dir.string() + ", which cannot be used: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
    EXPECT_EQ(ReadFileBytes(c.dir / "CRT.TVO"), crt);
  }
}

// Letters outside ASCII that code page 437 has are typed as themselves (and
// upper-cased by its rules), and reach the host directory of that name.
TEST_F(InstallE2E, ADirectoryNameWithLettersOutsideAsciiCanBeTyped) {
  fx.BuildDefault();
  const fs::path umlaut = fx.Root() / "Größe";
  fs::rename(fx.Collection(), umlaut);
  std::map<std::string, std::vector<std::uint32_t>> before;
  for (const auto& entry : fs::directory_iterator(umlaut))
    before[entry.path().filename().string()] = Keys(entry.path());
  TmuxPane pane(fx.Work(), fx.Environment() + " ./tavo-update", 200, 25);
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  pane.SendText("c:\\Größe");
  ASSERT_TRUE(pane.WaitFor("C:\\GRÖßE")) << pane.Capture();
  pane.SendKeys("Enter");
  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();
  std::map<std::string, std::vector<std::uint32_t>> after;
  for (const auto& entry : fs::directory_iterator(umlaut))
    after[entry.path().filename().string()] = Keys(entry.path());
  EXPECT_EQ(after, ExpectedKeys(before, fx.release.size()));
  EXPECT_TRUE(pane.WaitFor("obsolete removed: " + umlaut.string())) << pane.Capture();
}

TEST_F(InstallE2E, FatalStops) {
  struct Case {
    const char* name;
    bool damage;
    const char* message;
  };
  for (const Case& c : {Case{"missing packet", false, "Error Check TAVO pack"},
                        Case{"damaged archive", true, "ERROR : BAD TAVO file format"}}) {
    SCOPED_TRACE(c.name);
    ReleaseFixture f;
    f.BuildDefault();
    if (c.damage)
      f.BuildRelease(f.release, true);
    else
      fs::remove(f.Collection() / "DOS.TVO");
    const auto before = f.PacketBytes();
    TmuxPane pane(f.Work(), f.Environment() + " ./tavo-update");
    if (!c.damage) {
      ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
      pane.SendKeys("Enter");
    }
    ASSERT_TRUE(pane.WaitFor(c.message)) << pane.Capture();
    pane.SendKeys("Enter");
    EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
    // The box is gone with the full screen; its text stays on the terminal.
    EXPECT_TRUE(pane.WaitFor(std::string("tavo-update: ") + c.message)) << pane.Capture();
    if (c.damage) {
      EXPECT_EQ(f.PacketBytes(), before);
    }
    std::string output;
    EXPECT_TRUE(f.PacketsPass(&output)) << output;
  }
}

}  // namespace
}  // namespace tavo::installer::testing
