// Whole runs of the reader on the headless backend, on a small collection:
// its screens (the packet list beside a damaged packet, a packet's snippets
// in a sort order, a snippet in the viewer), extracting with the question
// before a file is replaced, the settings written back and read again, and
// the ways out when there is nothing to show.
#include "reader/reader_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/host_files.h"
#include "common/packet_fixture.h"
#include "common/screen_dump.h"
#include "common/small_mount.h"
#include "common/temp_drive.h"
#include "platform/console.h"
#include "ui/screen.h"

namespace tavo::reader {
namespace {

using archive::testing::ItemSample;
using archive::testing::PacketBytes;
using tavo::testing::ExpectedScreenPath;
using tavo::testing::ScreenMatchesFile;
using tavo::testing::ScreenText;

constexpr std::uint16_t kDate1 = (15 << 9) | (2 << 5) | 1;   // 1995-02-01
constexpr std::uint16_t kDate2 = (14 << 9) | (12 << 5) | 5;  // 1994-12-05

// Keeps the screen as last presented: the one the program waits on.
struct LastScreenBackend : platform::HeadlessBackend {
  using HeadlessBackend::HeadlessBackend;
  std::vector<platform::Cell> shown;
  // Run once, when a snippet list is first on the screen.
  std::function<void()> on_snippet_list;
  void Present(const std::vector<platform::Cell>& cells, platform::Pos, std::uint16_t,
               bool) override {
    shown = cells;
    if (!on_snippet_list) return;
    std::string title;
    for (int col = 0; col < 80 && 2 * 80 + col < static_cast<int>(cells.size()); ++col)
      title += static_cast<char>(cells[static_cast<std::size_t>(2 * 80 + col)].ch);
    if (title.find("snippets : SORT=") == std::string::npos) return;
    auto action = std::move(on_snippet_list);
    on_snippet_list = {};
    action();
  }
};

class ReaderRunTest : public ::testing::Test {
 protected:
  ReaderRunTest() {
    drive.MakeDir("TAVO");
    tavo::testing::WriteFileBytes(
        drive.Host("TAVO/CRT.TVO"),
        PacketBytes(
            {{"0001.PAS", "program one;\r\nbegin\r\nend.\r\n", "WINDOW SHADOWS", "CID", kDate1},
             {"0002.PAS", "unit two;\r\n", "BEEP UNIT", "ANN", kDate2},
             {"0003.PAS", "program three;\r\n", "ALARM CLOCK", "BOB", kDate1}},
            "CRT SNIPPETS"));
    tavo::testing::WriteFileBytes(drive.Host("TAVO/BAD.TVO"), "no packet at all");
    tavo::testing::WriteFileBytes(
        drive.Host("TAVO/DOS.TVO"),
        PacketBytes({{"0001.PAS", "dos one\r\n", "DOS ONE", "DAN"}}, "DOS SNIPPETS"));
    settings_file = drive.Host("CONFIG/tavo/KLIPAD.INI");
  }

  // Runs until the program ends (its exit code) or waits for a key the
  // script does not hold (-1), on the collection `dir` (a host path), with
  // `keys` by KeyCode, each arriving on a poll of its own (a negative one:
  // the terminal takes that many rows, and the next key comes a while
  // later), on a terminal of `terminal_rows`.
  // The screen stays in `console` for the test to look at.
  int Run(const std::vector<int>& keys, const std::string& dir) {
    backend = new LastScreenBackend(25, terminal_rows);
    backend->on_snippet_list = on_snippet_list;
    console =
        std::make_unique<platform::Console>(std::unique_ptr<platform::ConsoleBackend>(backend));
    backend->PushPause(1);  // the start-up empties the keyboard buffer
    for (int c : keys) {
      if (c < 0) {
        // Keys come after the program has seen the new size.
        backend->PushResize(-c);
        backend->PushPause(100);
        continue;
      }
      backend->PushKeys({ui::KeyWordFor(static_cast<std::uint8_t>(c))});
      backend->PushPause(1);
    }
    try {
      return RunReader(*console, {"klipad", dir}, &last_words, {settings_file});
    } catch (const platform::HeadlessOutOfKeys&) {
      // The screen as the user saw it while the program waited.
      console->Cells() = backend->shown;
      return -1;
    }
  }
  int Run(const std::vector<int>& keys) { return Run(keys, drive.Host("TAVO")); }
  // The rows of the screen the program waited on.
  int ShownRows() const { return static_cast<int>(backend->shown.size()) / 80; }
  std::string Text(int row, int col, int len) { return ScreenText(*console, row, col, len); }
  std::string Row(int row) { return Text(row, 1, 80); }
  // The row of the message box (its text in the middle of its panel).
  std::string BoxRow() { return Row(13); }
  ::testing::AssertionResult Matches(const std::string& name) {
    return ScreenMatchesFile(*console, ExpectedScreenPath("reader", name));
  }

  tavo::testing::TempDrive drive;
  // What happens while the first snippet list is on the screen.
  std::function<void()> on_snippet_list;
  int terminal_rows = 25;
  std::string settings_file;
  std::string last_words;
  LastScreenBackend* backend = nullptr;
  std::unique_ptr<platform::Console> console;
};

TEST_F(ReaderRunTest, PacketListShowsADamagedPacketBesideTheSoundOnes) {
  ASSERT_EQ(Run({}), -1);
  EXPECT_TRUE(Matches("packet_list"));
  // Enter on the damaged packet says why, and the list goes on.
  ASSERT_EQ(Run({ui::kKeyEnter}), -1);
  EXPECT_NE(BoxRow().find("BAD.TVO : Not an LZH file"), std::string::npos) << BoxRow();
  ASSERT_EQ(Run({ui::kKeyEnter, ' ', ui::kKeyDown, ui::kKeyEnter}), -1);
  EXPECT_NE(Row(3).find(" CRT.TVO : 3 snippets : SORT=NUMBER "), std::string::npos) << Row(3);
}

TEST_F(ReaderRunTest, SnippetListInEachSortOrder) {
  const struct {
    int presses;
    const char* order;
    const char* names;
  } orders[] = {
      {0, "NUMBER", "0001.PAS0002.PAS0003.PAS"},
      {1, "FROM", "0002.PAS0003.PAS0001.PAS"},
      {2, "SUBJECT", "0003.PAS0002.PAS0001.PAS"},
      {3, "DATE", "0002.PAS0003.PAS0001.PAS"},  // equal dates: the later item first
      {4, "NUMBER", "0001.PAS0002.PAS0003.PAS"},
  };
  for (const auto& o : orders) {
    SCOPED_TRACE(o.order);
    std::vector<int> keys = {ui::kKeyDown, ui::kKeyEnter};
    keys.insert(keys.end(), static_cast<std::size_t>(o.presses), 's');
    ASSERT_EQ(Run(keys), -1);
    EXPECT_NE(Row(3).find(std::string(" CRT.TVO : 3 snippets : SORT=") + o.order + " "),
              std::string::npos)
        << Row(3);
    EXPECT_EQ(Text(4, 2, 8) + Text(5, 2, 8) + Text(6, 2, 8), o.names);
    if (o.presses == 3) {
      EXPECT_TRUE(Matches("snippet_list_date"));
    }
  }
}

TEST_F(ReaderRunTest, EnterShowsTheSnippetInTheViewerAndEscComesBack) {
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyEnter}), -1);
  EXPECT_TRUE(Matches("snippet_viewer"));
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyEnter, 'h'}), -1);
  EXPECT_EQ(Text(2, 1, 13), "program one; ");
  EXPECT_EQ(Text(2, 17, 1), "\xB3");  // hex display
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyEnter, ui::kKeyEsc}), -1);
  EXPECT_NE(Row(3).find(" CRT.TVO : 3 snippets "), std::string::npos) << Row(3);
}

// Two items of one stored name: the name means the later one; the earlier
// is shown with its number, in the list and in the viewer's title, and each
// line opens its own item.
TEST_F(ReaderRunTest, TwoItemsOfOneNameAreToldApartByNumber) {
  tavo::testing::WriteFileBytes(drive.Host("TAVO/TWIN.TVO"),
                                PacketBytes({{"0001.PAS", "the first\r\n", "FIRST"},
                                             {"0002.PAS", "between\r\n", "BETWEEN"},
                                             {"0001.PAS", "the second\r\n", "SECOND"}},
                                            "TWINS"));
  const std::vector<int> open = {ui::kKeyDown, ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter};
  ASSERT_EQ(Run(open), -1);
  EXPECT_EQ(Text(4, 2, 12), "0001.PAS #1 ");
  EXPECT_EQ(Text(6, 2, 12), "0001.PAS    ");
  std::vector<int> keys = open;
  keys.push_back(ui::kKeyEnter);
  ASSERT_EQ(Run(keys), -1);
  EXPECT_NE(Row(1).find("TWIN.TVO : 0001.PAS #1 : FIRST"), std::string::npos) << Row(1);
  EXPECT_EQ(Text(2, 1, 9), "the first");
  keys = open;
  keys.insert(keys.end(), {ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter});
  ASSERT_EQ(Run(keys), -1);
  EXPECT_NE(Row(1).find("TWIN.TVO : 0001.PAS : SECOND"), std::string::npos) << Row(1);
  EXPECT_EQ(Text(2, 1, 10), "the second");
  // A hit of a search is shown the same way.
  keys = {'f', 'F', 'I', 'R', 'S', 'T', ui::kKeyEnter};
  ASSERT_EQ(Run(keys), -1);
  EXPECT_EQ(Text(4, 2, 25), "TWIN.TVO     0001.PAS #1 ");
  keys.push_back(ui::kKeyEnter);
  ASSERT_EQ(Run(keys), -1);
  EXPECT_NE(Row(1).find("TWIN.TVO : 0001.PAS #1 : FIRST"), std::string::npos) << Row(1);
}

// An item whose header claims more bytes than it holds is refused as
// damaged, in the viewer and by X, before anything is unpacked or written.
TEST_F(ReaderRunTest, AClaimedSizeBeyondTheItemsBytesIsRefused) {
  std::string packet = PacketBytes({{"0001.PAS", "short\r\n", "CLAIM"}}, "CLAIMS");
  const std::uint32_t claim = 2000000000u;
  for (int i = 0; i < 4; ++i) packet[11 + i] = static_cast<char>(claim >> (8 * i));
  unsigned sum = 0;
  for (std::size_t i = 2; i < static_cast<unsigned char>(packet[0]) + 2u; ++i)
    sum += static_cast<unsigned char>(packet[i]);
  packet[1] = static_cast<char>(sum);
  tavo::testing::WriteFileBytes(drive.Host("TAVO/CLAIM.TVO"), packet);
  // BAD, CLAIM, CRT, DOS: the second packet.
  for (int key : {static_cast<int>(ui::kKeyEnter), static_cast<int>('x')}) {
    ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, key}), -1);
    EXPECT_NE(BoxRow().find("0001.PAS : TAVO Header has bad file size"), std::string::npos)
        << BoxRow();
  }
  EXPECT_FALSE(std::filesystem::exists(drive.Host("0001.PAS")));
  EXPECT_FALSE(std::filesystem::exists(drive.Host("0001.$$$")));
}

TEST_F(ReaderRunTest, ExtractWritesTheNumberedFileAndAsksBeforeReplacingIt) {
  const std::string target = drive.Host("0002.PAS");
  // Down to the second snippet, X, any key after the note.
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, 'x'}), -1);
  EXPECT_NE(BoxRow().find("Extracted to C:\\0002.PAS"), std::string::npos) << BoxRow();
  EXPECT_EQ(tavo::testing::ReadFileBytes(target), "unit two;\r\n");

  tavo::testing::WriteFileBytes(target, "the user's own file");
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, 'x'}), -1);
  EXPECT_NE(BoxRow().find("C:\\0002.PAS exists. Replace it (Y/N) ?"), std::string::npos)
      << BoxRow();
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, 'x', 'n', ui::kKeyEsc, ui::kKeyEsc}),
            0);
  EXPECT_EQ(tavo::testing::ReadFileBytes(target), "the user's own file");
  ASSERT_EQ(
      Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, 'x', 'y', ' ', ui::kKeyEsc, ui::kKeyEsc}), 0);
  EXPECT_EQ(tavo::testing::ReadFileBytes(target), "unit two;\r\n");
  EXPECT_FALSE(std::filesystem::exists(drive.Host("0002.$$$")));
}

TEST_F(ReaderRunTest, APacketRewrittenWhileItsListIsShownGivesTheChosenSnippet) {
  // Another program rewrites CRT.TVO as a writer does (a new file renamed
  // over it) with a long item in front: every item now lies elsewhere.
  const std::string original = tavo::testing::ReadFileBytes(drive.Host("TAVO/CRT.TVO"));
  auto restore = [&] { tavo::testing::WriteFileBytes(drive.Host("TAVO/CRT.TVO"), original); };
  on_snippet_list = [this] {
    std::string zero = "program zero;\r\n";
    while (zero.size() < 20000)
      zero += "  WriteLn('zero " + std::to_string(zero.size()) + "');\r\n";
    tavo::testing::WriteFileBytes(
        drive.Host("TAVO/CRT.NEW"),
        PacketBytes(
            {{"0000.PAS", zero, "ZERO", "ZED", kDate1},
             {"0001.PAS", "program one;\r\nbegin\r\nend.\r\n", "WINDOW SHADOWS", "CID", kDate1},
             {"0002.PAS", "unit two;\r\n", "BEEP UNIT", "ANN", kDate2},
             {"0003.PAS", "program three;\r\n", "ALARM CLOCK", "BOB", kDate1}},
            "CRT SNIPPETS"));
    std::filesystem::rename(drive.Host("TAVO/CRT.NEW"), drive.Host("TAVO/CRT.TVO"));
  };
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter}), -1);
  EXPECT_EQ(Text(2, 1, 15), "program three; ");
  restore();
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, 'x'}), -1);
  EXPECT_NE(BoxRow().find("Extracted to C:\\0002.PAS"), std::string::npos) << BoxRow();
  EXPECT_EQ(tavo::testing::ReadFileBytes(drive.Host("0002.PAS")), "unit two;\r\n");
  // A snippet the new packet no longer holds is named, not shown damaged.
  on_snippet_list = [this] {
    tavo::testing::WriteFileBytes(drive.Host("TAVO/CRT.NEW"),
                                  PacketBytes({{"0001.PAS", "program one;\r\nbegin\r\nend.\r\n",
                                                "WINDOW SHADOWS", "CID", kDate1}},
                                              "CRT SNIPPETS"));
    std::filesystem::rename(drive.Host("TAVO/CRT.NEW"), drive.Host("TAVO/CRT.TVO"));
  };
  restore();
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown, ui::kKeyEnter}), -1);
  EXPECT_NE(BoxRow().find("0002.PAS : "), std::string::npos) << BoxRow();
  EXPECT_EQ(BoxRow().find("CRC"), std::string::npos) << BoxRow();
}

TEST_F(ReaderRunTest, APacketTheUserMayNotWriteOpensAndShowsItsSnippets) {
  tavo::testing::ReadOnlyFile read_only(drive.Host("TAVO"));
  if (!read_only.Mounted() || !read_only.Reason().empty()) GTEST_SKIP() << read_only.Reason();
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter}), -1);
  EXPECT_NE(Row(3).find(" CRT.TVO : 3 snippets "), std::string::npos) << Row(3);
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, ui::kKeyEnter}), -1);
  EXPECT_EQ(Text(2, 1, 13), "program one; ");
}

// A settings save that fails is told on the screen and after it, and the
// old file stays: here the work name beside it is taken by a directory
// (which stops root too), and a full file system where one can be mounted.
TEST_F(ReaderRunTest, AFailedSettingsSaveIsToldAndKeepsTheOldFile) {
  const std::string old_settings = "COLOR=BLUE\r\nSORT=FROM\r\n";
  std::filesystem::create_directories(drive.Host("CONFIG/tavo"));
  tavo::testing::WriteFileBytes(settings_file, old_settings);
  const std::filesystem::path work = drive.Host("CONFIG/tavo/KLIPAD.$$$");
  std::filesystem::create_directory(work);
  // The box waits for a key; without one the way out goes on and the
  // screen last shown holds the box.
  ASSERT_EQ(Run({ui::kKeyEsc}), 0);
  console->Cells() = backend->shown;
  EXPECT_NE(BoxRow().find("The settings were not saved"), std::string::npos) << BoxRow();
  EXPECT_EQ(last_words, "The settings were not saved : " + settings_file + " : File access denied");
  EXPECT_EQ(tavo::testing::ReadFileBytes(settings_file), old_settings);
  std::filesystem::remove(work);

  const std::filesystem::path small_dir = drive.Host("SMALL");
  tavo::testing::SmallFileSystem small(small_dir, 16384);
  if (!small.Mounted()) GTEST_SKIP() << "full file system: " << small.Reason();
  settings_file = (small_dir / "KLIPAD.INI").string();
  tavo::testing::WriteFileBytes(settings_file, old_settings);
  small.Fill("FILLER");
  ASSERT_EQ(Run({ui::kKeyEsc, ' '}), 0);
  EXPECT_EQ(last_words, "The settings were not saved : " + settings_file + " : Disk is full");
  EXPECT_EQ(tavo::testing::ReadFileBytes(settings_file), old_settings);
  EXPECT_FALSE(std::filesystem::exists(small_dir / "KLIPAD.$$$"));
}

TEST_F(ReaderRunTest, SettingsAreWrittenBackAndReadAgain) {
  // Sort order FROM in a packet, the next colour set (BLUE after LIGHTGRAY).
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter, 's', ui::kKeyEsc, 'c', ui::kKeyEsc}), 0);
  EXPECT_EQ(tavo::testing::ReadFileBytes(settings_file),
            "COLOR=BLUE\r\n43/50=NO\r\nSORT=FROM\r\nTEXTEXT=PAS\r\nEXTRACTDIR=C:\\\r\n"
            "PRINTER=LPT1\r\nTAVODIR=C:\\TAVO\\\r\nTAVOADDS=YES\r\nSHOWSTATS=NO\r\n");
  // Read again at the next start: the packet opens in that order and colour,
  // and the collection comes from TAVODIR when no directory is given.
  ASSERT_EQ(Run({ui::kKeyDown, ui::kKeyEnter}, ""), -1);
  EXPECT_NE(Row(3).find("SORT=FROM"), std::string::npos) << Row(3);
  EXPECT_EQ(console->At({1, 1}).attr, 0x1F);
}

TEST_F(ReaderRunTest, ACollectionNameOfTwoCasesIsRefusedNamingBoth) {
  // The settings name C:\COLL, which two folders bear but in case.
  drive.MakeDir("Coll");
  drive.MakeDir("coll");
  std::filesystem::create_directories(std::filesystem::path(settings_file).parent_path());
  tavo::testing::WriteFileBytes(settings_file, "TAVODIR=C:\\COLL\\\r\n");
  EXPECT_EQ(Run({}, ""), 1);
  EXPECT_EQ(last_words, drive.Host("COLL") + ": the name matches " + drive.Host("Coll") + " and " +
                            drive.Host("coll") + ", none of them exactly");
}

// Keys that type `text`.
std::vector<int> Typed(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ReaderRunTest, FindListsTheHitsOfTheHeadersOrOfTheTextsAndLeadsToTheViewer) {
  // "unit" is in a subject (BEEP UNIT) and in a text (unit two;); "begin" only in a text.
  ASSERT_EQ(Run(std::vector<int>{'f'} + Typed("unit") + std::vector<int>{ui::kKeyEnter}), -1);
  EXPECT_NE(Row(3).find(" 1 hit for \"unit\" "), std::string::npos) << Row(3);
  EXPECT_EQ(Text(4, 2, 30), "CRT.TVO      0002.PAS     BEEP");
  EXPECT_TRUE(Matches("find_hits"));

  ASSERT_EQ(Run(std::vector<int>{'f'} + Typed("begin") + std::vector<int>{ui::kKeyEnter}), -1);
  EXPECT_NE(BoxRow().find("Nothing found for \"begin\""), std::string::npos) << BoxRow();

  ASSERT_EQ(Run(std::vector<int>{'t'} + Typed("begin") + std::vector<int>{ui::kKeyEnter}), -1);
  EXPECT_NE(Row(3).find(" 1 hit for \"begin\" "), std::string::npos) << Row(3);
  EXPECT_EQ(Text(4, 2, 21), "CRT.TVO      0001.PAS");
  ASSERT_EQ(
      Run(std::vector<int>{'t'} + Typed("begin") + std::vector<int>{ui::kKeyEnter, ui::kKeyEnter}),
      -1);
  EXPECT_EQ(Text(2, 1, 12), "program one;");

  // Esc while the texts are searched stops the search with what it found so far.
  ASSERT_EQ(Run(std::vector<int>{'t'} + Typed("e") + std::vector<int>{ui::kKeyEnter, ui::kKeyEsc}),
            -1);
  EXPECT_TRUE(Row(3).find("(stopped)") != std::string::npos ||
              BoxRow().find("Stopped : nothing found so far") != std::string::npos)
      << Row(3) << "\n"
      << BoxRow();
}

// With 43/50=YES the reader starts at 50 rows on a terminal that has them.
// When the terminal shrinks to 25 rows, whatever is open closes and the
// reader goes on at 25 rows as a start there would: the packet's snippets
// with the same one under the bar, or the packets; the settings keep 43/50.
TEST_F(ReaderRunTest, ATerminalShrinkingTo25RowsFallsBackTo25Rows) {
  const std::string ini = "COLOR=CYAN\r\n43/50=YES\r\n";
  std::filesystem::create_directories(std::filesystem::path(settings_file).parent_path());
  tavo::testing::WriteFileBytes(settings_file, ini);
  const std::vector<int> to_snippet = {ui::kKeyDown, ui::kKeyEnter, ui::kKeyDown};
  ASSERT_EQ(Run(to_snippet), -1);
  const std::string snippets = tavo::testing::DumpScreen(*console);
  ASSERT_EQ(Run({ui::kKeyDown}), -1);
  const std::string packets = tavo::testing::DumpScreen(*console);

  terminal_rows = 50;
  tavo::testing::WriteFileBytes(settings_file, ini);
  ASSERT_EQ(Run({}), -1);
  ASSERT_EQ(ShownRows(), 50);
  const struct {
    const char* open;
    std::vector<int> keys;  // from the packet list; then the terminal shrinks
    const std::string& shown;
  } cases[] = {
      {"the snippet list", to_snippet, snippets},
      {"the viewer", to_snippet + std::vector<int>{ui::kKeyEnter}, snippets},
      {"the viewer's prompt", to_snippet + std::vector<int>{ui::kKeyEnter, 'f'}, snippets},
      {"the hits of a find from the snippets",
       to_snippet + std::vector<int>{'f'} + Typed("unit") + std::vector<int>{ui::kKeyEnter},
       snippets},
      {"a box", to_snippet + std::vector<int>{'x'}, snippets},
      {"the packet list", {ui::kKeyDown}, packets},
      {"the prompt of the packet list", {ui::kKeyDown, 'd'}, packets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    ASSERT_EQ(Run(c.keys + std::vector<int>{-25}), -1);
    ASSERT_EQ(ShownRows(), 25);
    EXPECT_EQ(tavo::testing::DumpScreen(*console), c.shown);
  }
  // The keys go on at 25 rows; growing the terminal again keeps them.
  ASSERT_EQ(Run(to_snippet + std::vector<int>{-25, ui::kKeyUp, -50, ui::kKeyEnter}), -1);
  EXPECT_EQ(ShownRows(), 25);
  EXPECT_EQ(Text(2, 1, 12), "program one;");
  ASSERT_EQ(Run(to_snippet + std::vector<int>{-25, ui::kKeyEsc, ui::kKeyEsc}), 0);
  EXPECT_EQ(tavo::testing::ReadFileBytes(settings_file).substr(0, ini.size()), ini);
}

TEST_F(ReaderRunTest, NothingToShowEndsWithExitCode1AfterABox) {
  ASSERT_EQ(Run({}, drive.Host("NOWHERE")), -1);
  EXPECT_NE(BoxRow().find("No such directory : " + drive.Host("NOWHERE")), std::string::npos)
      << BoxRow();
  ASSERT_EQ(Run({' '}, drive.Host("NOWHERE")), 1);
  EXPECT_EQ(last_words, "no such directory: " + drive.Host("NOWHERE"));
  drive.MakeDir("EMPTY");
  ASSERT_EQ(Run({' '}, drive.Host("EMPTY")), 1);
  EXPECT_EQ(last_words, "no packet files (*.TVO) in " + drive.Host("EMPTY"));
}

TEST_F(ReaderRunTest, TheCollectionLineShowsTheDirectoryInTheScreensCharacters) {
  // A directory named in UTF-8, shown in the DOS form the settings keep: its
  // letters as the screen has them, "?" for one it lacks.
  const std::string dir = drive.Host("TAVO") + "/Z\u00fcrich \u20ac";
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(drive.Host("TAVO/CRT.TVO"), dir + "/CRT.TVO");
  ASSERT_EQ(Run({}, dir), -1);
  EXPECT_EQ(Text(2, 3, 31), "Collection : C:\\TAVO\\Z\x81RICH ?\\ ");
}

}  // namespace
}  // namespace tavo::reader
