// Whole runs of the installer on the headless backend, on a collection built
// with the packet tool: its screens as it presents them (the intro window with
// the notice of the packet directory search and with the path prompt, the
// progress window through a release of 117 items, the fatal box), the ways
// out, the settings file and the fallback archive.
#include "installer/installer_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/release_fixture.h"
#include "common/screen_dump.h"
#include "installer/update_driver.h"
#include "platform/console.h"
#include "platform/host_drive.h"
#include "platform/ticks.h"
#include "ui/screen.h"

namespace tavo::installer::testing {
namespace {

using tavo::testing::ExpectedScreenPath;
using tavo::testing::ScreenMatchesFile;
using tavo::testing::ScreenText;

// Keeps a copy of every screen the program presents, and counts how often
// the terminal was given back.
class RecordingBackend : public platform::HeadlessBackend {
 public:
  explicit RecordingBackend(int max_rows = 25) : HeadlessBackend(25, max_rows) {}
  void Present(const std::vector<platform::Cell>& cells, platform::Pos, std::uint16_t,
               bool) override {
    screens.push_back(cells);
    if (on_present) on_present(cells);
  }
  std::function<void(const std::vector<platform::Cell>&)> on_present;
  void Restore() override { ++restored; }
  std::vector<std::vector<platform::Cell>> screens;
  int restored = 0;
};

class InstallerScreensTest : public ::testing::Test {
 protected:
  explicit InstallerScreensTest(int release_items = 5) {
    fx.BuildDefault(release_items);
    setenv(platform::kDriveCSetting, fx.Root().c_str(), 1);
    setenv("TAVO", "C:\\TAVO", 1);
    old_dir = fs::current_path();
    fs::current_path(fx.Work());
    platform::SetTickSource([] { return 1000; });  // "Time : 00:00" throughout
    backend->PushPause(1);                         // the start-up empties the keyboard buffer
  }
  ~InstallerScreensTest() override {
    platform::SetTickSource({});
    fs::current_path(old_dir);
    unsetenv(platform::kDriveCSetting);
    unsetenv("TAVO");
  }

  // Runs until the program ends or waits for a key the script does not hold.
  int Run() {
    try {
      return RunInstaller(console, {"tavo-update", fx.Release().string()});
    } catch (const platform::HeadlessOutOfKeys&) {
      return -1;
    }
  }
  // Puts the last presented screen that shows `text` at (row, col) on the
  // console; false when no screen showed it.
  bool ShownScreen(int row, int col, const std::string& text) {
    for (auto it = backend->screens.rbegin(); it != backend->screens.rend(); ++it) {
      std::string shown;
      for (std::size_t i = 0; i < text.size(); ++i)
        shown += static_cast<char>((*it)[(row - 1) * 80 + col - 1 + i].ch);
      if (shown == text) {
        console.Cells() = *it;
        return true;
      }
    }
    return false;
  }
  // The collection moved to C:\ and `length` characters: the run stops on
  // `packet`, whose path passes 79 characters, and leaves every packet as it was.
  void ExpectStopOnALongPacketPath(int length, const std::string& packet);
  // The screen after the item line showed `number` (left-aligned in four columns).
  bool ScreenOfItem(int number) {
    const std::string n = std::to_string(number);
    return ShownScreen(16, 7, n + std::string(4 - n.size(), ' '));
  }

  ReleaseFixture fx;
  fs::path old_dir;
  RecordingBackend* backend = new RecordingBackend();
  platform::Console console{std::unique_ptr<platform::ConsoleBackend>(backend)};
};

TEST_F(InstallerScreensTest, IntroWindowAndPathPrompt) {
  const std::size_t lengths[10] = {74, 74, 0, 74, 72, 75, 74, 72, 61, 0};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(std::string(kIntroText[i]).size(), lengths[i]) << "line " << i + 1;
  ASSERT_EQ(Run(), -1);  // waiting at the prompt
  // The dialog asked for the whole screen and got what the window layer
  // allows: its outer frame on rows 1 to 25, the title centred on it.
  EXPECT_EQ(ScreenText(console, 1, 28, 26), " TAVO Disk Update Program ");
  EXPECT_EQ(ScreenText(console, 2, 3, 1), "\xDA");
  EXPECT_EQ(ScreenText(console, 24, 78, 1), "\xD9");
  for (int i = 0; i < 10; ++i) {
    std::string line = kIntroText[i];
    std::erase(line, '~');
    EXPECT_EQ(ScreenText(console, i + 4, 5, static_cast<int>(line.size())), line)
        << "line " << i + 1;
  }
  // The prompt window: row 14, column 9, 65 wide, its title centred on the top edge.
  EXPECT_EQ(ScreenText(console, 14, 9, 1), "\xDA");
  EXPECT_EQ(ScreenText(console, 14, 73, 1), "\xBF");
  EXPECT_EQ(ScreenText(console, 14, 35, 13), " Update TAVO ");
  EXPECT_NE(ScreenText(console, 15, 1, 80).find(" TAVO Files Path : C:\\TAVO\\"),
            std::string::npos);
  EXPECT_TRUE(ScreenMatchesFile(console, ExpectedScreenPath("installer", "intro_and_prompt")));
}

TEST_F(InstallerScreensTest, TheNoticeOfTheSearchStandsOverTheIntro) {
  ASSERT_EQ(Run(), -1);
  ASSERT_TRUE(ShownScreen(11, 32, ".. Finding TAVO path "));
  // A box of 3 rows and 25 columns at row 10, column 30; the text blinks.
  EXPECT_EQ(ScreenText(console, 10, 30, 1), "\xDA");
  EXPECT_EQ(ScreenText(console, 12, 54, 1), "\xD9");
  EXPECT_NE(console.At({11, 32}).attr & 0x80, 0);
  EXPECT_TRUE(ScreenMatchesFile(console, ExpectedScreenPath("installer", "finding_notice")));
}

// A release of 117 items, as large as the one the installer was made for.
class WholeReleaseScreensTest : public InstallerScreensTest {
 protected:
  WholeReleaseScreensTest() : InstallerScreensTest(117) {}
};

TEST_F(WholeReleaseScreensTest, ProgressAfterTheFirstAMiddleAndTheLastItem) {
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  ASSERT_EQ(Run(), 0);
  for (int item : {1, 59, 117}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(ScreenOfItem(item));
    EXPECT_NE(ScreenText(console, 22, 4, 75).find("TAVO Path : C:\\TAVO\\"), std::string::npos);
    EXPECT_EQ(ScreenText(console, 16, 59, 12), "Time : 00:00");
    EXPECT_TRUE(ScreenMatchesFile(
        console, ExpectedScreenPath("installer", "progress_" + std::to_string(item) + "_of_117")));
  }
  // The bar is full on the last item, not before.
  const std::string full(64, '\xB1');
  ASSERT_TRUE(ScreenOfItem(117));
  EXPECT_EQ(ScreenText(console, 17, 7, 64), full);
  ASSERT_TRUE(ScreenOfItem(116));
  EXPECT_NE(ScreenText(console, 17, 7, 64), full);
}

// The texts are packed ahead from before the prompt: Esc there leaves no
// thread running and nothing behind (the release copy goes, no packet
// changes), however far the packing has come.
TEST_F(WholeReleaseScreensTest, EscAtThePromptLeavesNoThreadAndNoFileBehind) {
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
  };
  const auto before = fx.PacketBytes();
  // (A thread started and joined first: a sanitizer's own thread, which
  // comes with the first, is there before the count.)
  std::thread([] {}).join();
  const auto threads_before = threads();
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEsc)});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(threads(), threads_before);
  EXPECT_EQ(fx.PacketBytes(), before);
  EXPECT_TRUE(fx.OtherFiles().empty()) << fx.OtherFiles().front();
  for (const auto& entry : fs::directory_iterator(fx.Work()))
    EXPECT_EQ(entry.path(), fx.Release()) << "left in the work folder";
}

TEST_F(InstallerScreensTest, TheRemovalNoticeIsShownBeforeThePacketsChange) {
  const auto before = fx.PacketBytes();
  const std::string notice = " ..  Updating/Deleteing Obsolete Items ..";
  bool shown = false;
  backend->on_present = [&](const std::vector<platform::Cell>& cells) {
    std::string text;
    for (std::size_t i = 0; i < notice.size(); ++i)
      text += static_cast<char>(cells[16 * 80 + 6 + i].ch);
    if (!shown && text == notice) {
      shown = true;
      EXPECT_EQ(fx.PacketBytes(), before);
    }
  };
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(shown);
  EXPECT_NE(fx.PacketBytes(), before);
}

TEST_F(InstallerScreensTest, OnlyAnEscFirstInTheKeyBufferStopsTheItemLoop) {
  struct Case {
    const char* name;
    std::vector<ui::KeyWord> keys_after_enter;
    std::size_t items_added;
  };
  // The release holds five items, one of them already in its packet.
  for (const Case& c :
       {Case{"Esc", {ui::KeyWordFor(ui::kKeyEsc)}, 0},
        Case{"another key before Esc", {ui::KeyWordFor('x'), ui::KeyWordFor(ui::kKeyEsc)}, 4}}) {
    SCOPED_TRACE(c.name);
    ReleaseFixture f;
    f.BuildDefault(5);
    setenv(platform::kDriveCSetting, f.Root().c_str(), 1);
    fs::current_path(f.Work());
    auto count_items = [&f] {
      std::size_t n = 0;
      for (const auto& [name, bytes] : f.PacketBytes()) n += Keys(f.Collection() / name).size();
      return n;
    };
    auto* b = new RecordingBackend();
    platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
    b->PushPause(1);
    b->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
    b->PushKeys(c.keys_after_enter);
    const std::size_t before = count_items();
    EXPECT_EQ(RunInstaller(con, {"tavo-update", f.Release().string()}), 0);
    // Two obsolete snippets go in either case.
    EXPECT_EQ(count_items(), before - 2 + c.items_added);
  }
}

TEST_F(InstallerScreensTest, FatalBoxForAMissingPacket) {
  fs::remove(fx.Collection() / "DOS.TVO");
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  ASSERT_EQ(Run(), -1);  // waiting for the key that ends the program
  // The box on the middle row, its text one row below.
  EXPECT_NE(ScreenText(console, 13, 1, 80).find("\xB3 Error Check TAVO pack \xB3"),
            std::string::npos);
  EXPECT_TRUE(ScreenMatchesFile(console, ExpectedScreenPath("installer", "fatal_box")));
}

void InstallerScreensTest::ExpectStopOnALongPacketPath(int length, const std::string& packet) {
  const fs::path long_dir = fx.Root() / std::string(static_cast<std::size_t>(length), 'L');
  fs::rename(fx.Collection(), long_dir);
  setenv("TAVO", ("C:\\" + long_dir.filename().string()).c_str(), 1);
  auto contents = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(long_dir))
      files[entry.path().filename().string()] = testing::ReadFileBytes(entry.path());
    return files;
  };
  const auto before = contents();
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter), ui::KeyWordFor(ui::kKeyEnter)});
  std::string last_words;
  EXPECT_EQ(RunInstaller(console, {"tavo-update", fx.Release().string()}, &last_words), 1);
  EXPECT_EQ(last_words, "Error Check TAVO pack: " + (long_dir / packet).string() +
                            ": the path is longer than 79 characters");
  EXPECT_EQ(contents(), before);  // the obsolete snippets too are still there
}

TEST_F(InstallerScreensTest, APacketPathTooLongForADosPathStopsBeforeAnythingIsWritten) {
  // C:\ and 70 characters: the folder fits, its packets' paths do not.
  ExpectStopOnALongPacketPath(70, "CRT.TVO");
}

// The same check covers the packets of the obsolete snippets: here the
// items' packets fit (CRT.TVO ends at character 79) but DIRS.TVO, which holds
// an obsolete snippet, does not, and would be passed over.
TEST_F(InstallerScreensTest, AnObsoleteSnippetsPacketTooLongForADosPathStopsToo) {
  ExpectStopOnALongPacketPath(68, "DIRS.TVO");
}

TEST_F(InstallerScreensTest, EveryWayOutGivesTheScreenBack) {
  struct Case {
    const char* name;
    bool remove_packet;
    int code;
    char background;  // what the closed windows leave on the screen
  };
  for (const Case& c : {Case{"normal end", false, 0, ' '}, Case{"fatal box", true, 1, '\xB1'}}) {
    SCOPED_TRACE(c.name);
    ReleaseFixture f;
    f.BuildDefault(3);
    setenv(platform::kDriveCSetting, f.Root().c_str(), 1);
    fs::current_path(f.Work());
    if (c.remove_packet) fs::remove(f.Collection() / "DOS.TVO");
    auto* b = new RecordingBackend();
    platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
    b->PushPause(1);
    b->PushKeys({ui::KeyWordFor(ui::kKeyEnter), ui::KeyWordFor(ui::kKeyEnter)});
    EXPECT_EQ(RunInstaller(con, {"tavo-update", f.Release().string()}), c.code);
    EXPECT_EQ(b->restored, 1);
    EXPECT_EQ(fs::current_path(), f.Work());
    // Every window closed: the background is back (cleared after a normal end).
    EXPECT_EQ(ScreenText(con, 13, 1, 80), std::string(80, c.background));
    platform::Console normal(std::make_unique<platform::HeadlessBackend>());
    normal.NormalCursor();
    EXPECT_EQ(con.CursorShape(), normal.CursorShape());
  }
}

TEST_F(InstallerScreensTest, AProgramWithoutReleaseInstallsTheFallbackArchiveAndKeepsIt) {
  fs::create_directories(fx.Root() / "TAVO" / "FILES");
  fs::copy_file(fx.ReleaseArchive(), fx.Root() / "TAVO" / "FILES" / "GREPTAVO.TVO");
  const auto before = fx.PacketBytes();
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  // The installer as built carries no release behind it.
  EXPECT_EQ(RunInstaller(console, {"tavo-update", std::string(TAVO_BIN_DIR) + "/tavo-update"}), 0);
  EXPECT_NE(fx.PacketBytes(), before);
  EXPECT_TRUE(fs::exists(fx.Root() / "TAVO" / "FILES" / "GREPTAVO.TVO"));
  EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
}

TEST_F(InstallerScreensTest, TheFallbackArchiveIsFoundBesideTheProgram) {
  // The installer as built, without release, in C:\BIN with the archive
  // beside it; the run is in C:\WORK.
  fs::create_directories(fx.Root() / "BIN");
  const fs::path program = fx.Root() / "BIN" / "tavo-update";
  fs::copy_file(std::string(TAVO_BIN_DIR) + "/tavo-update", program);
  fs::copy_file(fx.ReleaseArchive(), fx.Root() / "BIN" / "GREPTAVO.TVO");
  const auto before = fx.PacketBytes();
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  EXPECT_EQ(RunInstaller(console, {"tavo-update", program.string()}), 0);
  EXPECT_NE(fx.PacketBytes(), before);
  EXPECT_TRUE(fs::exists(fx.Root() / "BIN" / "GREPTAVO.TVO"));
}

TEST_F(InstallerScreensTest, AProgramNamedKlipReadsAndRewritesTheSettings) {
  WriteFileBytes(fx.Work() / "KLIPAD.INI",
                 "[OPTIONS]\r\ncolor=blue ; the blue set\r\nSORT=Subject\r\n");
  backend->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  EXPECT_EQ(RunInstaller(console, {"/opt/KLIPAD", fx.Release().string()}), 0);
  // The intro window came up in the blue set's entry 1.
  bool blue = false;
  for (const auto& screen : backend->screens) blue = blue || screen[3 * 80 + 10].attr == 0x1F;
  EXPECT_TRUE(blue);
  const std::string written = ReadFileBytes(fx.Work() / "KLIPAD.INI");
  EXPECT_EQ(written.substr(0, 12), "COLOR=BLUE\r\n");
  EXPECT_NE(written.find("SORT=SUBJECT\r\n"), std::string::npos);
  EXPECT_NE(written.find("TAVODIR=C:\\TAVO\\\r\n"), std::string::npos) << written;

  // Under any other name the file is neither read nor written.
  WriteFileBytes(fx.Work() / "KLIPAD.INI", "COLOR=RED\r\n");
  auto* b = new RecordingBackend();
  platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
  b->PushPause(1);
  b->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  EXPECT_EQ(RunInstaller(con, {"/opt/tavo-update", fx.Release().string()}), 0);
  EXPECT_EQ(ReadFileBytes(fx.Work() / "KLIPAD.INI"), "COLOR=RED\r\n");
}

TEST_F(InstallerScreensTest, TheEightByEightFontOfTheSettingsEndsWithTheProgram) {
  WriteFileBytes(fx.Work() / "KLIPAD.INI", "43/50=YES\r\n");
  auto* b = new RecordingBackend(50);
  platform::Console con{std::unique_ptr<platform::ConsoleBackend>(b)};
  b->PushPause(1);
  b->PushKeys({ui::KeyWordFor(ui::kKeyEnter)});
  EXPECT_EQ(RunInstaller(con, {"/opt/KLIPAD", fx.Release().string()}), 0);
  // The run used 50 rows and the settings kept the choice; the program
  // leaves the screen in the mode it found.
  bool tall = false;
  for (const auto& screen : b->screens) tall = tall || screen.size() == 50u * 80u;
  EXPECT_TRUE(tall);
  EXPECT_NE(ReadFileBytes(fx.Work() / "KLIPAD.INI").find("43/50=YES\r\n"), std::string::npos);
  EXPECT_FALSE(con.Font8x8Active());
  EXPECT_EQ(con.Rows(), 25);
}

}  // namespace
}  // namespace tavo::installer::testing
