// The settings file: its line syntax, its keys, the nine lines written back,
// and the rule that only a program named with "KLIP" touches it.
#include "env/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/host_files.h"
#include "platform/console.h"
#include "platform/host_drive.h"

namespace tavo::env {
namespace {

namespace fs = std::filesystem;

using tavo::testing::ReadFileBytes;
using tavo::testing::WriteFileBytes;

// Drive C: is a fresh temporary directory; the test runs in C:\WORK.
class SettingsTest : public ::testing::Test {
 protected:
  // Everything that changes the process is saved first, because the drive setting and the working
  // directory outlive the test.
  void SetUp() override {
    fs::create_directories(root_ / "WORK");
    fs::create_directories(root_ / "PKT");
    old_dir_ = fs::current_path();
    const char* old = ::getenv(platform::kDriveCSetting);
    // Remembers unset apart from set-but-empty, so that TearDown can restore either state exactly.
    had_drive_ = old != nullptr;
    if (had_drive_) old_drive_ = old;
    ::setenv(platform::kDriveCSetting, root_.c_str(), 1);
    fs::current_path(root_ / "WORK");
  }
  void TearDown() override {
    // Steps out of the temporary folder before folder_ is destroyed along with the fixture.
    fs::current_path(old_dir_);
    if (had_drive_) {
      ::setenv(platform::kDriveCSetting, old_drive_.c_str(), 1);
    } else {
      ::unsetenv(platform::kDriveCSetting);
    }
  }
  // Declared before root_, whose initialiser reads its path.
  tavo::testing::TempFolder folder_{"settings-"};
  fs::path root_ = folder_.path(), old_dir_;
  bool had_drive_ = false;
  std::string old_drive_;
  CurrentColors colors_;
};

TEST(SettingsLine, CommentsTrimmingAndCase) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  // Square brackets act as braces: "[OPTIONS]" vanishes as a comment, and the lone "]" after
  // "date" comes out as "}". Comments are cut wherever they stand, so "{old}TEXTEXT{was PAS}=TXT"
  // leaves TEXTEXT=TXT. Only the first "=" splits, hence the value "A=B".
  const Case cases[] = {
      {"color=blue", "COLOR", "BLUE"},
      {"COLOR = BLUE", "COLOR ", " BLUE"},  // spaces beside "=" stay
      {"  SORT=Subject  ", "SORT", "SUBJECT"},
      {"[OPTIONS]", "", ""},
      {"; note", "", ""},
      {"SHOWSTATS=YES ; on", "SHOWSTATS", "YES"},
      {"{old}TEXTEXT{was PAS}=TXT", "TEXTEXT", "TXT"},
      {"PRINTER=LPT2 {to the end", "PRINTER", "LPT2"},
      {"NOEQUALS", "NOEQUALS", ""},
      {"KEY=A=B", "KEY", "A=B"},
      {"SORT=date]", "SORT", "DATE}"},                        // a closing brace alone stays
      {"extractdir=c:\\d\x81r", "EXTRACTDIR", "C:\\D\x9AR"},  // code page 437 letters too
      {"=VALUE", "", "VALUE"},
  };
  for (const Case& c : cases) {
    std::string key, value;
    SplitSettingsLine(c.line, key, value);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// One Settings object takes all the lines in turn, so each check depends on the values left by the
// lines before it.
TEST_F(SettingsTest, KeysChangeOnlyWhatTheySay) {
  Settings s(colors_);
  s.tavo_dir = s.extract_dir = platform::CurrentDir();
  // The key is split off as "COLOR " with its space, which matches no key, so the colours stay
  // light gray.
  s.ApplyLine("COLOR = BLUE");
  EXPECT_EQ(s.Colors(), kLightGraySet);
  s.ApplyLine("color=blue");
  EXPECT_EQ(s.Colors(), kBlueSet);
  // An unknown colour name keeps the set already chosen instead of falling back to a default.
  s.ApplyLine("COLOR=PURPLE");
  EXPECT_EQ(s.Colors(), kBlueSet);

  s.ApplyLine("SORT=Subject");
  EXPECT_EQ(s.sort_order, kSortSubject);
  s.ApplyLine("SORT=XYZ");
  EXPECT_EQ(s.sort_order, kSortSubject);
  // A shortened word is enough to choose an order: "Fr" selects kSortFrom, while "XYZ" above
  // changed nothing.
  s.ApplyLine("SORT=Fr");
  EXPECT_EQ(s.sort_order, kSortFrom);

  s.ApplyLine("PRINTER=LPT12");
  EXPECT_EQ(s.printer, "LPT1");
  s.ApplyLine("PRINTER=");
  EXPECT_EQ(s.printer, "LPT1");
  // Cut to eight characters, the length of a DOS file name: the "9" is dropped.
  s.ApplyLine("TEXTEXT=TXTFILES9");
  EXPECT_EQ(s.text_ext, "TXTFILES");

  s.ApplyLine("[OPTIONS]");
  s.ApplyLine("; SHOWSTATS=YES");
  EXPECT_FALSE(s.show_stats);
  s.ApplyLine("SHOWSTATS=YES ; on");
  EXPECT_TRUE(s.show_stats);
  s.ApplyLine("SHOWSTATS=NO");  // only YES or TRUE touch it
  EXPECT_TRUE(s.show_stats);
  s.ApplyLine("TAVOADDS=YES");
  EXPECT_TRUE(s.tavo_adds);
  // Unlike SHOWSTATS, this key can be switched off again from the file.
  s.ApplyLine("TAVOADDS=false");
  EXPECT_FALSE(s.tavo_adds);

  s.ApplyLine("TAVODIR=C:\\PKT");
  EXPECT_EQ(s.tavo_dir, "C:\\PKT");
  // A directory that does not exist does not keep the earlier C:\PKT: the setting goes to C:\WORK,
  // the current directory.
  s.ApplyLine("TAVODIR=C:\\NOWHERE");
  EXPECT_EQ(s.tavo_dir, "C:\\WORK");
  s.ApplyLine("EXTRACTDIR=c:\\pkt\\");
  EXPECT_EQ(s.extract_dir, "C:\\PKT\\");
  s.ApplyLine("EXTRACTDIR=C:\\NOWHERE");
  EXPECT_EQ(s.extract_dir, "C:\\WORK");
}

TEST_F(SettingsTest, WrittenFormIsNineLines) {
  Settings s(colors_);
  s.SetColorSet(kCyanSet);
  s.extract_dir = "C:\\WORK";
  s.tavo_dir = "C:\\TAVO\\";
  // The order is fixed, and later checks index into it. C:\WORK gains a closing backslash, while
  // C:\TAVO\, which already has one, does not get a second.
  const std::vector<std::string> expected = {
      "COLOR=CYAN",   "43/50=NO",           "SORT=NUMBER",  "TEXTEXT=PAS", "EXTRACTDIR=C:\\WORK\\",
      "PRINTER=LPT1", "TAVODIR=C:\\TAVO\\", "TAVOADDS=YES", "SHOWSTATS=NO"};
  EXPECT_EQ(s.WrittenLines(), expected);

  s.sort_order = kSortDate;
  s.tavo_adds = false;
  s.show_stats = true;
  const auto lines = s.WrittenLines();
  EXPECT_EQ(lines[2], "SORT=DATE");
  EXPECT_EQ(lines[7], "TAVOADDS=NO");
  EXPECT_EQ(lines[8], "SHOWSTATS=YES");
}

TEST_F(SettingsTest, DisplayDecidesColoursAndFont) {
  // A monochrome display shows the monochrome set whatever the file says;
  // what the display cannot show is written back as it was, for the next
  // session on a display that can.
  bool mono = true;
  int display = 1;  // CGA
  bool font_8x8 = false;
  int switches = 0, colour_changes = 0;
  // The hooks capture the locals by reference, so changing display halfway through the test
  // changes what the same Settings object sees. switch_to_8x8 also sets font_8x8, so that uses_8x8
  // reports the switch afterwards.
  SettingsHooks hooks;
  hooks.monochrome_display = [&] { return mono; };
  hooks.display_type = [&] { return display; };
  hooks.switch_to_8x8 = [&] { ++switches, font_8x8 = true; };
  hooks.uses_8x8 = [&] { return font_8x8; };
  hooks.colors_changed = [&] { ++colour_changes; };
  Settings s(colors_, hooks);
  s.ApplyLine("COLOR=BLUE");
  EXPECT_EQ(s.Colors(), kMonochromeSet);
  EXPECT_EQ(colour_changes, 1);
  // The colours shown are monochrome, yet the name from the file survives for writing.
  EXPECT_EQ(s.WrittenLines()[0], "COLOR=BLUE");

  // "43/50" switches only an EGA or VGA.
  s.ApplyLine("43/50=YES");
  EXPECT_EQ(switches, 0);
  EXPECT_EQ(s.WrittenLines()[1], "43/50=YES");
  display = 4;
  // On a display that can switch, a word other than YES or TRUE gives NO and replaces the YES kept
  // from the earlier line.
  s.ApplyLine("43/50=maybe");
  EXPECT_EQ(switches, 0);
  EXPECT_EQ(s.WrittenLines()[1], "43/50=NO");
  s.ApplyLine("43/50=true");
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(s.WrittenLines()[1], "43/50=YES");
}

TEST_F(SettingsTest, DisplayFactsComeFromTheConsoleWithoutHooks) {
  platform::Console console(std::make_unique<platform::HeadlessBackend>(25, 50));
  // With empty hooks, the console passed here answers the display questions and carries out the
  // switch to 50 rows.
  Settings s(colors_, {}, &console);
  s.ApplyLine("43/50=YES");
  EXPECT_EQ(console.Rows(), 50);
  EXPECT_EQ(s.WrittenLines()[1], "43/50=YES");
  // Set after Settings was built, and still obeyed: the display is asked when the COLOR line is
  // applied, not once at construction.
  console.SetMonochrome(true);
  s.ApplyLine("COLOR=CYAN");
  EXPECT_EQ(s.Colors(), kMonochromeSet);
}

TEST_F(SettingsTest, ProgramNamedKlipReadsAndRewritesTheFile) {
  // The file mixes accepted and ignored lines. "COLOR = BLUE" has no effect because of its spaces,
  // so "color=red" decides; the SHOWSTATS line ends in a bare line feed and still counts.
  WriteFileBytes(root_ / "WORK" / "KLIPAD.INI",
                 "[KLIPAD]\r\n"
                 "; written by hand\r\n"
                 "COLOR = BLUE\r\n"
                 "color=red\r\n"
                 "SORT=Subject\r\n"
                 "PRINTER=LPT12\r\n"
                 "TEXTEXT=*.TXT\r\n"
                 "TAVODIR=C:\\PKT {the packets}\r\n"
                 "EXTRACTDIR=C:\\NOWHERE\r\n"
                 "SHOWSTATS=YES ; on\n"
                 "UNKNOWN=1\r\n"
                 "\x1A"
                 "SORT=DATE\r\n");  // behind the end-of-file byte: never read
  int searches = 0;
  SettingsHooks hooks;
  hooks.locate_packet_dir = [&](std::string&) { ++searches; };
  Settings s(colors_, hooks);
  s.StartUp("/usr/local/bin/KLIPAD");
  // A settings file was found, so no search for the packets is made.
  EXPECT_EQ(searches, 0);
  EXPECT_EQ(s.Colors(), kRedSet);
  EXPECT_EQ(s.sort_order, kSortSubject);
  EXPECT_EQ(s.printer, "LPT1");
  EXPECT_EQ(s.text_ext, "*.TXT");  // the start-up takes the "." and "*" out
  EXPECT_EQ(s.tavo_dir, "C:\\PKT");
  EXPECT_EQ(s.extract_dir, "C:\\WORK");
  EXPECT_TRUE(s.show_stats);

  // Does by hand the clean-up that the comment above leaves to the start-up, so the file is
  // written with a plain extension.
  s.text_ext = "TXT";
  s.Exit("/usr/local/bin/KLIPAD");
  // The whole file is compared: the hand-written comments, the unknown key and the bytes behind
  // the end-of-file byte are all gone.
  EXPECT_EQ(ReadFileBytes(root_ / "WORK" / "KLIPAD.INI"),
            "COLOR=RED\r\n43/50=NO\r\nSORT=SUBJECT\r\nTEXTEXT=TXT\r\nEXTRACTDIR=C:\\WORK\\\r\n"
            "PRINTER=LPT1\r\nTAVODIR=C:\\PKT\\\r\nTAVOADDS=YES\r\nSHOWSTATS=YES\r\n");
  EXPECT_FALSE(fs::exists(root_ / "WORK" / "KLIPAD.$$$"));
}

TEST_F(SettingsTest, RewriteReplacesTheFileWholeAndNeverWritesThroughALink) {
  // A link planted under the file's name in a shared directory: the file the
  // link points to keeps its bytes, and the settings get a file of their own.
  WriteFileBytes(root_ / "victim", "precious");
  fs::create_symlink(root_ / "victim", root_ / "WORK" / "KLIPAD.INI");
  // A leftover work file must neither stop the rewrite nor end up in the settings.
  WriteFileBytes(root_ / "WORK" / "KLIPAD.$$$", "stale work file");
  Settings s(colors_);
  s.StartUp("KLIPAD.EXE");
  s.Exit("KLIPAD.EXE");
  EXPECT_EQ(ReadFileBytes(root_ / "victim"), "precious");
  // symlink_status looks at the name itself; status would follow a link and never report one.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root_ / "WORK" / "KLIPAD.INI")));
  EXPECT_EQ(ReadFileBytes(root_ / "WORK" / "KLIPAD.INI").substr(0, 11), "COLOR=CYAN\r");
  EXPECT_FALSE(fs::exists(root_ / "WORK" / "KLIPAD.$$$"));
}

TEST_F(SettingsTest, OtherProgramsLeaveTheFileAlone) {
  const std::string text = "COLOR=RED\r\nSORT=DATE\r\n";
  WriteFileBytes(root_ / "WORK" / "KLIPAD.INI", text);
  Settings s(colors_);
  // The match on "KLIP" is case-sensitive: "klipad" and "./Klip" are refused just like a name
  // without it.
  for (const char* name : {"/opt/tavo/tavo-update", "klipad", "./Klip"}) {
    s.StartUp(name);
    // The file says RED and DATE, so either value appearing here would show that it had been read.
    EXPECT_EQ(s.Colors(), kLightGraySet) << name;
    EXPECT_EQ(s.sort_order, kSortNumber) << name;
    s.Exit(name);
    EXPECT_EQ(ReadFileBytes(root_ / "WORK" / "KLIPAD.INI"), text) << name;
  }
}

TEST_F(SettingsTest, FileIsLookedForBesideTheSiblingProgram) {
  // The console owns the backend; this raw pointer is kept to read its presents counter and is
  // valid only while the console lives.
  auto* backend = new platform::HeadlessBackend();
  platform::Console console{std::unique_ptr<platform::ConsoleBackend>(backend)};
  // No file anywhere: the search notice, on the screen before the search
  // starts, the packet directory searched, the colours kept, and the path
  // pointing at the root of the drive.
  std::string located;
  // -1 means no search yet, so only the first search records how many screens had been presented.
  int presents_before_search = -1;
  SettingsHooks hooks;
  hooks.locate_packet_dir = [&](std::string& dir) {
    if (presents_before_search < 0) presents_before_search = backend->presents;
    located = dir = "C:\\PKT\\";
  };
  {
    Settings s(colors_, hooks, &console);
    s.LoadSettings();
    EXPECT_GT(presents_before_search, 0);
    EXPECT_EQ(located, "C:\\PKT\\");
    EXPECT_EQ(s.tavo_dir, "C:\\PKT\\");
    EXPECT_EQ(s.Colors(), kLightGraySet);
    EXPECT_EQ(s.settings_path, "C:\\KLIPAD.INI");
    std::string bottom;
    // Reads the bottom row; 23 columns is exactly the length of the notice.
    for (int col = 1; col <= 23; ++col) bottom += static_cast<char>(console.At({25, col}).ch);
    EXPECT_EQ(bottom, "..Searching for TAVO ..");
    EXPECT_EQ(console.At({25, 1}).attr, 0x0F);
  }
  // The sibling program in C:\BIN with its file beside it.
  fs::create_directories(root_ / "BIN");
  WriteFileBytes(root_ / "BIN" / "KLIPAD.EXE", "MZ");
  WriteFileBytes(root_ / "BIN" / "KLIPAD.INI", "COLOR=GREEN\r\n");
  // Cleared so that a search during the second load would show up as a non-empty value.
  located.clear();
  // A fresh object, so nothing from the failed load above, such as tavo_dir, carries over.
  Settings s(colors_, hooks, &console);
  s.LoadSettings();
  EXPECT_EQ(located, "");
  EXPECT_EQ(s.settings_path, "C:\\BIN\\KLIPAD.INI");
  EXPECT_EQ(s.Colors(), kGreenSet);
  EXPECT_EQ(s.tavo_dir, "C:\\WORK");
  // The save goes back to the path where the file was found, not to the current directory C:\WORK.
  s.SaveSettings();
  EXPECT_EQ(ReadFileBytes(root_ / "BIN" / "KLIPAD.INI").substr(0, 13), "COLOR=GREEN\r\n");
}

}  // namespace
}  // namespace tavo::env
