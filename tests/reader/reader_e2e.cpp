// klipad and tvo browse in a real terminal (tmux, 80x25) on a collection built
// with the packet tool: the packet list beside a damaged packet, a packet's
// snippets in each sort order, the viewer and back, extract (the file checked
// by its key), and the settings written back and read again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/release_fixture.h"

namespace tavo::reader::testing {
namespace {

using installer::testing::Keys;
using installer::testing::Quote;
using installer::testing::ReadFileBytes;
using installer::testing::ReleaseFixture;
using installer::testing::Shell;
using installer::testing::TmuxPane;
using installer::testing::WriteFileBytes;
namespace fs = std::filesystem;

// TAVO_BIN_DIR has to be defined at compile time; the programs are started from that directory and
// not looked up in PATH.
std::string Program(const std::string& name) { return std::string(TAVO_BIN_DIR) + "/" + name; }

// The key `tvo key` gives a file, as the packets hold it.
std::uint32_t KeyOf(const fs::path& file) {
  std::string out;
  EXPECT_EQ(Shell(Program("tvo") + " key " + Quote(file.string()), &out), 0) << out;
  // The output has to begin with eight hex digits: "0000001F" would give 31. Text that does not
  // start as a number makes stoul throw, which fails the test.
  return static_cast<std::uint32_t>(std::stoul(out.substr(0, 8), nullptr, 16));
}

// Builds a new collection for each test through the packet tool itself, then starts the reader on
// it in a terminal pane. The tests send keys and wait for a text on the screen before they go on,
// because the program runs in a process of its own.
class ReaderE2E : public ::testing::Test {
 protected:
  ReaderE2E() {
    // CRT.TVO: three snippets whose authors, subjects and dates each order
    // them differently; DOS.TVO: one; BAD.TVO: a sound packet with a header
    // damaged.
    struct Add {
      const char* packet;
      const char* file;
      const char* subject;
      const char* from;
      const char* date;
      const char* text;
    };
    // The files go in as window, beep, alarm, which matches none of the orders the reader shows,
    // so no order can come out right just by keeping the sequence of adding.
    const Add adds[] = {
        {"CRT.TVO", "window.pas", "Window shadows", "Cid", "1995-02-01",
         "program window;\r\nbegin\r\n  Shadow(1, 1);\r\nend.\r\n"},
        {"CRT.TVO", "beep.pas", "Beep unit", "Ann", "1994-12-05", "unit beep;\r\nend.\r\n"},
        {"CRT.TVO", "alarm.pas", "Alarm clock", "Bob", "1995-03-09", "program alarm;\r\n"},
        {"DOS.TVO", "dir.pas", "Directory walk", "Dan", "1995-01-01", "program dir;\r\n"},
        {"BAD.TVO", "lost.pas", "Lost snippet", "Eve", "1995-01-01", "program lost;\r\n"},
    };
    fs::create_directories(fx.Root() / "SRC");
    for (const Add& a : adds) {
      const fs::path file = fx.Root() / "SRC" / a.file;
      WriteFileBytes(file, a.text);
      // The file's own time is set first, because the snippet takes its date from it and the DATE
      // order depends on that. With && a failed touch also ends in a status other than 0.
      EXPECT_EQ(Shell("touch -d " + Quote(std::string(a.date) + " 12:00") + " " +
                      Quote(file.string()) + " && " + Program("tvo") + " add " +
                      Quote((fx.Collection() / a.packet).string()) + " " + Quote(file.string()) +
                      " --subject " + Quote(a.subject) + " --from " + Quote(a.from) + " --title " +
                      Quote(std::string(a.packet) + " snippets") + " >/dev/null"),
                0)
          << a.file;
    }
    // Damaged only after the tool has written it, so the rest of the packet is as sound as the
    // others.
    std::string bad = ReadFileBytes(fx.Collection() / "BAD.TVO");
    bad[1] ^= 0x5A;  // the header checksum
    WriteFileBytes(fx.Collection() / "BAD.TVO", bad);
  }

  // klipad (or `tvo browse`) in the work directory, settings kept below the root.
  std::unique_ptr<TmuxPane> Start(const std::string& command = "klipad") {
    // The argument only chooses between the two programs and is not run as given: whatever is not
    // "klipad" starts `tvo browse`.
    const std::string run = command == "klipad" ? Program("klipad") : Program("tvo") + " browse";
    // The settings directory lies below the test's root, so the user's own settings are left
    // alone, and a second start within one test finds what the first one wrote.
    auto pane = std::make_unique<TmuxPane>(
        fx.Work(), fx.Environment() + " XDG_CONFIG_HOME=" + Quote((fx.Root() / "CONFIG").string()) +
                       " " + run);
    // Keys are sent only once the packet list is up. The damaged packet is one of the 3.
    EXPECT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
    return pane;
  }
  // The stored names in list rows 4 to 6.
  static std::string Names(const std::string& screen) {
    std::string names;
    std::size_t at = 0;
    for (int row = 1; row <= 6; ++row) {
      const std::size_t end = screen.find('\n', at);
      // The frame character in the first column takes three bytes in UTF-8, so the name starts at
      // byte 3. Nine bytes are kept: "BEEP.PAS" gets a blank, "ALARM.PAS" just fits and
      // "WINDOW.PAS" loses its last letter. A row shorter than three bytes makes substr throw, so
      // the list has to be on the screen.
      if (row >= 4) names += screen.substr(at, end - at).substr(3, 9);
      at = end + 1;
    }
    return names;
  }

  ReleaseFixture fx;
};

// TAVO names the collection as a host path too, with drive C: elsewhere or
// outside it: the reader shows that directory, not the current one.
TEST_F(ReaderE2E, TavoAsAHostPathIsTheCollectionShown) {
  tavo::testing::TempFolder outside{"reader_outside_"};
  fs::copy(fx.Collection(), outside.path(), fs::copy_options::recursive);
  for (const fs::path& dir : {fx.Collection(), outside.path()}) {
    SCOPED_TRACE(dir.string());
    TmuxPane pane(fx.Work(), "TAVO_DRIVE_C=" + Quote(fx.Root().string()) +
                                 " TAVO=" + Quote(dir.string()) + " XDG_CONFIG_HOME=" +
                                 Quote((fx.Root() / "CONFIG").string()) + " " + Program("klipad"));
    EXPECT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
    pane.SendKeys("Escape");
    EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  }
}

TEST_F(ReaderE2E, PacketsSnippetsInEachSortOrderTheViewerAndBack) {
  auto pane = Start();
  const std::string list = pane->Capture();
  EXPECT_NE(list.find("BAD.TVO      ! "), std::string::npos) << list;
  EXPECT_NE(list.find("CRT.TVO      CRT.TVO snippets"), std::string::npos) << list;
  EXPECT_NE(list.find("3 snippets"), std::string::npos) << list;
  EXPECT_NE(list.find("DOS.TVO      DOS.TVO snippets"), std::string::npos) << list;

  // The packets stand in name order, BAD, CRT, DOS, so one Down reaches CRT.TVO.
  pane->SendKeys("Down Enter");
  // NUMBER and SUBJECT give the same rows here, and only the SORT= title tells them apart. FROM
  // goes by Ann, Bob, Cid, and DATE runs from the oldest, December 1994, to March 1995.
  const struct {
    const char* order;
    const char* names;
  } orders[] = {
      {"NUMBER", "ALARM.PASBEEP.PAS WINDOW.PA"},  // tvo add keeps stored-name order
      {"FROM", "BEEP.PAS ALARM.PASWINDOW.PA"},
      {"SUBJECT", "ALARM.PASBEEP.PAS WINDOW.PA"},
      {"DATE", "BEEP.PAS WINDOW.PAALARM.PAS"},
  };
  for (const auto& o : orders) {
    // The title is awaited before the rows are read, as the screen may still show the order before
    // the key.
    ASSERT_TRUE(pane->WaitFor(std::string("SORT=") + o.order + " ")) << pane->Capture();
    EXPECT_EQ(Names(pane->Capture()), o.names) << o.order << "\n" << pane->Capture();
    pane->SendKeys("s");
  }
  // The fourth "s", pressed at DATE, has brought the cycle back to its start.
  ASSERT_TRUE(pane->WaitFor("SORT=NUMBER ")) << pane->Capture();

  // In NUMBER order the last row is WINDOW.PAS, the one snippet that holds this text.
  pane->SendKeys("End Enter");
  ASSERT_TRUE(pane->WaitFor("Shadow(1, 1);")) << pane->Capture();
  EXPECT_NE(pane->Capture().find("VIEW : CRT.TVO : WINDOW.PAS : Window shadows"), std::string::npos)
      << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("SORT=NUMBER ")) << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
  pane->SendKeys("Escape");
  EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
}

TEST_F(ReaderE2E, ExtractWritesTheSnippetUnderItsNumberAndAsksBeforeReplacing) {
  auto pane = Start();
  pane->SendKeys("Down Enter");
  ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
  // The second row is BEEP.PAS, item 2, but the file is named after the number and not after the
  // stored name.
  pane->SendKeys("Down x");
  ASSERT_TRUE(pane->WaitFor("Extracted to ")) << pane->Capture();
  const fs::path file = fx.Work() / "0002.PAS";
  ASSERT_TRUE(fs::exists(file)) << pane->Capture();
  const std::vector<std::uint32_t> keys = Keys(fx.Collection() / "CRT.TVO");
  ASSERT_EQ(keys.size(), 3u);
  // The key is worked out from the extracted file and compared with the one in the packet, so the
  // contents are checked without trusting the screen.
  EXPECT_EQ(KeyOf(file), keys[1]);

  // Again: the question names the file; N keeps it, Y replaces it.
  WriteFileBytes(file, "mine");
  // Space closes the note about the first extract; x then acts on the same row, which is still
  // selected.
  pane->SendKeys("Space x");
  ASSERT_TRUE(pane->WaitFor("0002.PAS exists. Replace it (Y/N) ?")) << pane->Capture();
  pane->SendKeys("n");
  ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
  EXPECT_EQ(ReadFileBytes(file), "mine");
  // After N the list is back at once with no note to close, so x can follow directly. After Y the
  // note appears again and needs the Space below.
  pane->SendKeys("x");
  ASSERT_TRUE(pane->WaitFor("Replace it (Y/N) ?")) << pane->Capture();
  pane->SendKeys("y");
  ASSERT_TRUE(pane->WaitFor("Extracted to ")) << pane->Capture();
  EXPECT_EQ(KeyOf(file), keys[1]);
  pane->SendKeys("Space");
  ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
  pane->SendKeys("Escape");
  EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
}

// The terminal closed (SIGHUP) or klipad told to stop (SIGTERM) after a view,
// in the viewer and at the question of an extract: the scratch copy of the
// snippet under TMPDIR goes, no work file of the extract stays, the settings
// are written as at the Esc that ends the program, and klipad ends by the
// signal.
TEST_F(ReaderE2E, ASignalEndsKlipadLikeEscAndLeavesNoFiles) {
  enum class At { kAfterAView, kInTheViewer, kAtTheExtractQuestion };
  const struct {
    const char* name;
    At at;
    int sig;
  } cases[] = {
      {"SIGHUP after a view", At::kAfterAView, SIGHUP},
      {"SIGTERM after a view", At::kAfterAView, SIGTERM},
      {"SIGTERM in the viewer", At::kInTheViewer, SIGTERM},
      {"SIGHUP at the extract question", At::kAtTheExtractQuestion, SIGHUP},
      {"SIGTERM at the extract question", At::kAtTheExtractQuestion, SIGTERM},
  };
  const fs::path tmp = fx.Root() / "TMP";
  const fs::path settings = fx.Root() / "CONFIG" / "tavo" / "KLIPAD.INI";
  const fs::path extracted = fx.Work() / "0002.PAS";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::remove(settings);
    WriteFileBytes(extracted, "mine");
    auto pane = std::make_unique<TmuxPane>(
        fx.Work(), fx.Environment() + " TMPDIR=" + Quote(tmp.string()) + " XDG_CONFIG_HOME=" +
                       Quote((fx.Root() / "CONFIG").string()) + " " + Program("klipad"));
    ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
    pane->SendKeys("Down Enter");
    ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
    if (c.at == At::kAtTheExtractQuestion) {
      pane->SendKeys("Down x");
      ASSERT_TRUE(pane->WaitFor("0002.PAS exists. Replace it (Y/N) ?")) << pane->Capture();
    } else {
      pane->SendKeys("End Enter");
      ASSERT_TRUE(pane->WaitFor("Shadow(1, 1);")) << pane->Capture();
      EXPECT_FALSE(fs::is_empty(tmp));  // the snippet's scratch copy
      if (c.at == At::kAfterAView) {
        pane->SendKeys("Escape");
        ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
      }
    }
    ASSERT_TRUE(pane->Signal("klipad", c.sig));
    EXPECT_EQ(pane->ExitCode(), 128 + c.sig) << pane->Capture();
    EXPECT_EQ(pane->Capture().find("Packets :"), std::string::npos) << pane->Capture();
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(ReadFileBytes(extracted), "mine");
    EXPECT_FALSE(fs::exists(fx.Work() / "0002.$$$"));
    EXPECT_NE(ReadFileBytes(settings).find("TAVODIR="), std::string::npos);
  }
}

TEST_F(ReaderE2E, SettingsAreWrittenBackAndReadAgainByTvoBrowse) {
  {
    // The inner block ends this pane before the second program starts, and the exit code is
    // awaited before the settings are read.
    auto pane = Start();
    pane->SendKeys("Down Enter");
    ASSERT_TRUE(pane->WaitFor("SORT=NUMBER")) << pane->Capture();
    pane->SendKeys("s");
    ASSERT_TRUE(pane->WaitFor("SORT=FROM")) << pane->Capture();
    // Each Escape on its own: Esc and a letter at once are Alt with the letter.
    pane->SendKeys("Escape");
    ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
    pane->SendKeys("c");
    ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
    pane->SendKeys("Escape");
    EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
  }
  const std::string settings = ReadFileBytes(fx.Root() / "CONFIG" / "tavo" / "KLIPAD.INI");
  EXPECT_NE(settings.find("COLOR=BLUE\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("SORT=FROM\r\n"), std::string::npos) << settings;
  // The directory is kept in its DOS form, with drive letter and closing backslash, and not as the
  // host path.
  EXPECT_NE(settings.find("TAVODIR=C:\\TAVO\\\r\n"), std::string::npos) << settings;

  auto pane = Start("tvo browse");
  pane->SendKeys("Down Enter");
  // No sort key has been pressed in this run, so FROM can only have come from the settings file.
  ASSERT_TRUE(pane->WaitFor("SORT=FROM")) << pane->Capture();
  pane->SendKeys("Escape Escape");
  EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
}

// A snippet of 8,417,971 bytes shows its size whole in the six columns; the
// key line of the packet list names the find keys.
TEST_F(ReaderE2E, ABigSnippetsSizeFitsItsColumnAndTheKeysNameFind) {
  const fs::path big = fx.Root() / "SRC" / "big.pas";
  std::string text;
  while (text.size() < 8417971) text += "  WriteLn('a line of a big snippet');\r\n";
  text.resize(8417971);
  WriteFileBytes(big, text);
  ASSERT_EQ(Shell(Program("tvo") + " add " + Quote((fx.Collection() / "DOS.TVO").string()) + " " +
                  Quote(big.string()) + " --subject Big --from Ann >/dev/null"),
            0);
  auto pane = Start();
  EXPECT_NE(pane->Capture().find(" F Find  T Find in texts "), std::string::npos)
      << pane->Capture();
  pane->SendKeys("Down Down Enter");
  ASSERT_TRUE(pane->WaitFor("DOS.TVO : 2 snippets")) << pane->Capture();
  EXPECT_NE(pane->Capture().find(" 8221K"), std::string::npos) << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
  pane->SendKeys("Escape");
  EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
}

// A session on a terminal without colours shows the monochrome set and
// keeps the colours of the settings for the next session in colour.
TEST_F(ReaderE2E, ColoursSurviveASessionWithoutColours) {
  const fs::path ini = fx.Root() / "CONFIG" / "tavo" / "KLIPAD.INI";
  fs::create_directories(ini.parent_path());
  WriteFileBytes(ini, "COLOR=BLUE\r\n43/50=NO\r\n");
  TmuxPane pane(fx.Work(), fx.Environment() + " TERM=vt100 XDG_CONFIG_HOME=" +
                               Quote((fx.Root() / "CONFIG").string()) + " " + Program("klipad"));
  ASSERT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  const std::string settings = ReadFileBytes(ini);
  EXPECT_NE(settings.find("COLOR=BLUE\r\n"), std::string::npos) << settings;
}

// With 43/50=YES on an 80x50 terminal the reader shows 50 rows. The
// terminal shrinks to 80x25 while a snippet is in the viewer: the reader
// goes on at 25 rows with the snippet list a 25-row start shows, the same
// snippet under the bar, and the keys work; the settings keep 43/50=YES.
TEST_F(ReaderE2E, ATerminalShrinkingTo25RowsFallsBackTo25Rows) {
  const fs::path ini = fx.Root() / "CONFIG" / "tavo" / "KLIPAD.INI";
  fs::create_directories(ini.parent_path());
  const std::string settings = "COLOR=CYAN\r\n43/50=YES\r\n";
  const std::string run = fx.Environment() +
                          " XDG_CONFIG_HOME=" + Quote((fx.Root() / "CONFIG").string()) + " " +
                          Program("klipad");
  auto rows = [](const std::string& screen) {
    return std::count(screen.begin(), screen.end(), '\n');
  };
  // The snippet list of a start at 25 rows, the second snippet under the bar.
  std::string wanted;
  {
    WriteFileBytes(ini, settings);
    TmuxPane pane(fx.Work(), run);
    ASSERT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
    pane.SendKeys("Down Enter");
    ASSERT_TRUE(pane.WaitFor("SORT=NUMBER")) << pane.Capture();
    pane.SendKeys("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wanted = pane.Capture();
    pane.SendKeys("Escape");
    ASSERT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
    pane.SendKeys("Escape");
    ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();
  }
  ASSERT_EQ(rows(wanted), 25) << wanted;

  WriteFileBytes(ini, settings);
  TmuxPane pane(fx.Work(), run, 80, 50);
  ASSERT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
  ASSERT_EQ(rows(pane.Capture()), 50);
  EXPECT_NE(pane.Capture().rfind("Esc Quit"), std::string::npos) << pane.Capture();
  pane.SendKeys("Down Enter");
  ASSERT_TRUE(pane.WaitFor("SORT=NUMBER")) << pane.Capture();
  pane.SendKeys("Down Enter");
  ASSERT_TRUE(pane.WaitFor("unit beep;")) << pane.Capture();

  pane.Resize(80, 25);
  ASSERT_TRUE(pane.WaitFor("SORT=NUMBER")) << pane.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pane.Capture(), wanted);
  EXPECT_EQ(pane.Capture().find("too small"), std::string::npos) << pane.Capture();

  // The keys go on at 25 rows: the viewer's status line on the last row.
  pane.SendKeys("Up Enter");
  ASSERT_TRUE(pane.WaitFor("program alarm;")) << pane.Capture();
  const std::string viewer = pane.Capture();
  EXPECT_EQ(rows(viewer), 25);
  EXPECT_NE(viewer.substr(viewer.rfind('\n', viewer.size() - 2)).find("Line"), std::string::npos)
      << viewer;
  pane.SendKeys("Escape");
  ASSERT_TRUE(pane.WaitFor("SORT=NUMBER")) << pane.Capture();
  pane.SendKeys("Escape");
  ASSERT_TRUE(pane.WaitFor("Packets : 3")) << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  EXPECT_NE(ReadFileBytes(ini).find("43/50=YES\r\n"), std::string::npos) << ReadFileBytes(ini);
}

TEST_F(ReaderE2E, FindInTheHeadersAndInTheTexts) {
  auto pane = Start();
  // "clock" is a subject; "Shadow(" only in a text.
  pane->SendKeys("f");
  ASSERT_TRUE(pane->WaitFor("Subject, author, keyword :")) << pane->Capture();
  pane->SendText("clock");
  pane->SendKeys("Enter");
  ASSERT_TRUE(pane->WaitFor("1 hit for \"clock\"")) << pane->Capture();
  EXPECT_NE(pane->Capture().find("CRT.TVO      ALARM.PAS    Alarm clock"), std::string::npos)
      << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();

  pane->SendKeys("f");
  ASSERT_TRUE(pane->WaitFor("Subject, author, keyword :")) << pane->Capture();
  // "Window shadows" is a subject, but the bracket is in none of the header fields, so the header
  // search must come back empty. The same words are found below with "t", in lower case although
  // the text has "Shadow(".
  pane->SendText("shadow(");
  pane->SendKeys("Enter");
  ASSERT_TRUE(pane->WaitFor("Nothing found for \"shadow(\"")) << pane->Capture();
  pane->SendKeys("Space");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();

  pane->SendKeys("t");
  ASSERT_TRUE(pane->WaitFor(" Text : ")) << pane->Capture();
  pane->SendText("shadow(");
  pane->SendKeys("Enter");
  ASSERT_TRUE(pane->WaitFor("1 hit for \"shadow(\"")) << pane->Capture();
  EXPECT_NE(pane->Capture().find("CRT.TVO      WINDOW.PAS   Window shadows"), std::string::npos)
      << pane->Capture();
  pane->SendKeys("Enter");
  ASSERT_TRUE(pane->WaitFor("Shadow(1, 1);")) << pane->Capture();
  // The viewer was opened from a hit, so Escape leads back to the hit list first and only the next
  // one to the packets.
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("1 hit for")) << pane->Capture();
  pane->SendKeys("Escape");
  ASSERT_TRUE(pane->WaitFor("Packets : 3")) << pane->Capture();
  pane->SendKeys("Escape");
  EXPECT_EQ(pane->ExitCode(), 0) << pane->Capture();
}

TEST_F(ReaderE2E, NoSuchDirectoryIsSaidInABoxAndEndsWithExitCode1) {
  // Start() cannot be used here, since it waits for a packet list that never appears. The
  // directory is given on the command line instead.
  auto pane = std::make_unique<TmuxPane>(
      fx.Work(), "XDG_CONFIG_HOME=" + Quote((fx.Root() / "CONFIG").string()) + " " +
                     Program("klipad") + " " + Quote((fx.Root() / "NOWHERE").string()));
  ASSERT_TRUE(pane->WaitFor("No such directory : ")) << pane->Capture();
  pane->SendKeys("Space");
  // The program stays up until the box is closed with a key, and only then ends with its failure
  // code.
  EXPECT_EQ(pane->ExitCode(), 1) << pane->Capture();
}

}  // namespace
}  // namespace tavo::reader::testing
