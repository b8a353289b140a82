// Both programs in the terminals users have: every common terminal type, the
// 80x24 window of most terminal emulators, keys typed before the start, a
// terminal without colours and one too small for the screen. The programs
// run in tmux panes; keys are sent with send-keys and the panes read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/release_fixture.h"
#include "common/terminal_types.h"

namespace tavo::installer::testing {
namespace {

const std::string kTvo = std::string(TAVO_BIN_DIR) + "/tvo";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first row of the pane that holds `text`; "" when none does.
std::string RowWith(const TmuxPane& pane, const std::string& text) {
  for (const std::string& row : Lines(pane.Capture())) {
    if (row.find(text) != std::string::npos) return row;
  }
  return "";
}

// Waits until nothing on the pane changes for a moment, and returns it with
// the cursor's place.
std::string Settled(const TmuxPane& pane) {
  std::string last;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::string now =
        pane.Capture() + "\ncursor " + pane.Display("#{cursor_x},#{cursor_y},#{cursor_flag}");
    if (now == last) return now;
    last = now;
  }
  return last;
}

// Shift, Ctrl and Alt with the cursor block and the function keys, and F11
// and F12: keys the programs have no use for. Ctrl-Left and Ctrl-Right are
// left out: they are keys of their own.
const char* const kModifiedKeys =
    "S-Left S-Right S-Up S-Down C-Up C-Down M-Left M-Right M-Up M-Down "
    "S-Home C-Home M-Home S-End C-End M-End S-PPage C-PPage M-PPage S-NPage C-NPage M-NPage "
    "S-IC C-IC M-IC S-DC C-DC M-DC S-F1 C-F1 M-F1 S-F4 C-F5 M-F8 S-F10 F11 F12 S-F11 C-F12 BTab";

class TerminalTypes : public ::testing::TestWithParam<const char*> {};

// At the path prompt the keys are nothing at all: the prompt stays as it
// was, and the next letter is still the first key, which replaces the
// proposed path.
TEST_P(TerminalTypes, ModifiedKeysAtThePathPromptAreNothing) {
  ReleaseFixture fx;
  fx.BuildDefault();
  const auto before = fx.PacketBytes();
  TmuxPane pane(fx.Work(), fx.Environment() + " TERM=" + GetParam() + " ./tavo-update");
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  const std::string shown = Settled(pane);
  ASSERT_NE(RowWith(pane, "TAVO Files Path :").find("C:\\TAVO\\"), std::string::npos) << shown;
  pane.SendKeys(kModifiedKeys);
  EXPECT_EQ(Settled(pane), shown);
  pane.SendText("z");
  EXPECT_TRUE(pane.WaitFor("Path : Z ")) << pane.Capture();
  EXPECT_EQ(RowWith(pane, "TAVO Files Path :").find("C:\\TAVO"), std::string::npos)
      << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  EXPECT_EQ(fx.PacketBytes(), before);
}

// In the viewer the same keys change nothing, and Ctrl-Right still scrolls.
TEST_P(TerminalTypes, ModifiedKeysInTheViewerChangeNothing) {
  ReleaseFixture fx;
  std::string notes;
  for (int i = 1; i <= 80; ++i)
    notes += "Line " + std::to_string(i) + " of the notes " + std::string(90, '.') + "\r\n";
  WriteFileBytes(fx.Work() / "NOTES.TXT", notes);
  TmuxPane pane(fx.Work(), "env -u TAVO_DRIVE_C TERM=" + std::string(GetParam()) + " " + kTvo +
                               " view NOTES.TXT");
  ASSERT_TRUE(pane.WaitFor("Line : 1 ")) << pane.Capture();
  const std::string shown = Settled(pane);
  pane.SendKeys(std::string(kModifiedKeys) + " C-Left");
  EXPECT_EQ(Settled(pane), shown);
  pane.SendKeys("C-Right");
  EXPECT_TRUE(pane.WaitFor("Col : 9 ")) << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
}

INSTANTIATE_TEST_SUITE_P(Term, TerminalTypes, ::tavo::testing::AllTerminalTypes(),
                         ::tavo::testing::TerminalTypeName);

// 80x24: the whole install, from the prompt to the release notes.
TEST(Terminal80x24, AWholeInstall) {
  ReleaseFixture fx;
  fx.BuildDefault();
  std::string notes;
  for (int i = 1; i <= 60; ++i) notes += "NOTE " + std::to_string(i) + "\r\n";
  WriteFileBytes(fx.Work() / "NEWFOR.311", notes);
  TmuxPane pane(fx.Work(), fx.Environment() + " ./tavo-update", 80, 24);
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  auto rows = Lines(pane.Capture());
  ASSERT_EQ(rows.size(), 24u);
  // Rows 1 to 24 of the screen: the title, the intro, the prompt.
  EXPECT_NE(rows[0].find(" TAVO Disk Update Program "), std::string::npos) << pane.Capture();
  EXPECT_NE(rows[3].find("This program will install"), std::string::npos) << pane.Capture();
  EXPECT_NE(rows[14].find("TAVO Files Path : C:\\TAVO\\"), std::string::npos) << pane.Capture();
  pane.SendKeys("Enter");
  // The notes: rows 2 to 25 of the screen, with the status line at the bottom.
  ASSERT_TRUE(pane.WaitFor("NOTE 1")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor("Line : 1 ")) << pane.Capture();
  rows = Lines(pane.Capture());
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "NOTE 1") << pane.Capture();
  EXPECT_NE(rows[23].find("PgDn,PgUp,Home,End,"), std::string::npos) << pane.Capture();
  EXPECT_NE(rows[23].find("Line : 1 "), std::string::npos) << pane.Capture();
  EXPECT_NE(rows[23].find("Print[OFF]"), std::string::npos) << pane.Capture();
  EXPECT_EQ(rows[22], "NOTE 23") << "every text row is seen";
  pane.SendKeys("PgDn");
  ASSERT_TRUE(pane.WaitFor("Line : 24 ")) << pane.Capture();
  EXPECT_EQ(Lines(pane.Capture())[0], "NOTE 24") << pane.Capture();
  pane.SendKeys("Escape");
  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();

  std::string output;
  EXPECT_TRUE(fx.PacketsPass(&output)) << output;
  for (const Snippet& s : fx.release) {
    std::uint32_t key = 0xFFFFFFFF;
    for (unsigned char c : s.text + '\x1a') {
      key ^= c;
      for (int bit = 0; bit < 8; ++bit) key = key & 1 ? (key >> 1) ^ 0xEDB88320 : key >> 1;
    }
    const auto keys = Keys(fx.Collection() / s.packet);
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << s.packet << " " << s.stored;
  }
  EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
}

TEST(Terminal80x24, TheFatalBoxIsSeen) {
  ReleaseFixture fx;
  fx.BuildDefault();
  fs::remove(fx.Collection() / "DOS.TVO");
  TmuxPane pane(fx.Work(), fx.Environment() + " ./tavo-update", 80, 24);
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("Error Check TAVO pack")) << pane.Capture();
  pane.SendKeys("Enter");
  EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
}

TEST(Terminal80x24, TvoViewWithItsStatusLineHelpAndSearch) {
  ReleaseFixture fx;
  std::string text;
  for (int i = 1; i <= 100; ++i)
    text += "text line " + std::to_string(i) + (i == 70 ? " needle" : "") + "\r\n";
  WriteFileBytes(fx.Work() / "BIG.TXT", text);
  TmuxPane pane(fx.Work(), "env -u TAVO_DRIVE_C " + kTvo + " view BIG.TXT", 80, 24);
  ASSERT_TRUE(pane.WaitFor("Line : 1 ")) << pane.Capture();
  auto rows = Lines(pane.Capture());
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "text line 1") << pane.Capture();
  EXPECT_NE(rows[23].find("Line : 1 "), std::string::npos) << pane.Capture();
  EXPECT_NE(rows[23].find("Strip[OFF]"), std::string::npos) << pane.Capture();
  pane.SendKeys("End");
  ASSERT_TRUE(pane.WaitFor("Line : 78 ")) << pane.Capture();
  EXPECT_EQ(Lines(pane.Capture())[22], "text line 100") << pane.Capture();
  // The help window, whole.
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitFor("VIEW : HELP")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor("Any Key Continues")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor("Ctrl-Left   Scroll 8 chars left")) << pane.Capture();
  pane.SendKeys("Space");
  // The search prompt, and the line found.
  pane.SendKeys("Home");
  ASSERT_TRUE(pane.WaitFor("Line : 1 ")) << pane.Capture();
  pane.SendText("f");
  ASSERT_TRUE(pane.WaitFor("Search for:")) << pane.Capture();
  pane.SendText("needle");
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("Line : 70 ")) << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
}

// Keys typed while the program is being started do not reach its prompt.
TEST(TypeAhead, KeysTypedBeforeTheStartDoNotReachThePrompt) {
  ReleaseFixture fx;
  fx.BuildDefault();
  const auto before = fx.PacketBytes();
  TmuxPane pane(fx.Work(), "sleep 1; " + fx.Environment() + " ./tavo-update");
  pane.SendText("xyz");
  pane.SendKeys("Enter");
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  const std::string shown = Settled(pane);
  EXPECT_NE(RowWith(pane, "TAVO Files Path :").find("C:\\TAVO\\"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("XYZ"), std::string::npos) << shown;
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
  EXPECT_EQ(fx.PacketBytes(), before);
}

// The rendition in force where `text` first shows in a line captured with
// its attributes: the SGR numbers since the line's start.
std::set<int> RenditionAt(const std::string& line, const std::string& text) {
  std::set<int> on;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, text.size(), text) == 0) return on;
    if (line[i] != '\033' || line.compare(i, 2, "\033[") != 0) continue;
    const std::size_t end = line.find('m', i);
    if (end == std::string::npos) break;
    std::stringstream params(line.substr(i + 2, end - i - 2));
    if (params.str().empty()) on.clear();
    for (std::string n; std::getline(params, n, ';');) {
      if (n.empty() || n == "0") {
        on.clear();
      } else {
        on.insert(std::stoi(n));
      }
    }
    i = end;
  }
  return {{-1}};
}

// Without colours the monochrome colour set applies: the path field stands
// out from its window as bold reverse on reverse.
TEST(NoColours, TheMonochromeSetOnAVt100) {
  ReleaseFixture fx;
  fx.BuildDefault();
  TmuxPane pane(fx.Work(), fx.Environment() + " TERM=vt100 ./tavo-update");
  ASSERT_TRUE(pane.WaitFor("TAVO Files Path :")) << pane.Capture();
  Settled(pane);
  std::string prompt;
  for (const std::string& line : Lines(pane.CaptureAttributes())) {
    if (line.find("TAVO Files Path :") != std::string::npos) prompt = line;
  }
  ASSERT_FALSE(prompt.empty());
  const std::set<int> label = RenditionAt(prompt, "TAVO Files");
  const std::set<int> field = RenditionAt(prompt, "C:\\TAVO\\");
  EXPECT_TRUE(label.count(7) && !label.count(1)) << "label: reverse, not bold";
  EXPECT_TRUE(field.count(7) && field.count(1)) << "field: reverse and bold";
  EXPECT_FALSE(label.count(30) || label.count(47) || field.count(37)) << "no colours";
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture();
}

// A terminal too small for the screen: Esc or Ctrl-C ends the installer
// through its exit chain: the work file goes, the terminal comes back, the
// exit code is 1 and the reason stays on the terminal.
TEST(TooSmall, EscOrCtrlCEndsTheInstallerThroughItsExitChain) {
  for (const char* key : {"C-c", "Escape"}) {
    SCOPED_TRACE(key);
    ReleaseFixture fx;
    fx.BuildDefault();
    const auto before = fx.PacketBytes();
    TmuxPane pane(fx.Work(), fx.Environment() + " ./tavo-update", 70, 25);
    ASSERT_TRUE(pane.WaitFor("The terminal is too small (70x25).")) << pane.Capture();
    EXPECT_TRUE(pane.WaitFor("Esc or Ctrl-C ends the program.")) << pane.Capture();
    for (int i = 0; i < 100 && !fs::exists(fx.Work() / "TAVO9502.DDD"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(fx.Work() / "TAVO9502.DDD"));
    pane.SendKeys(key);
    EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
    EXPECT_TRUE(pane.WaitFor("tavo-update: ended: the terminal is too small (70x25)"))
        << pane.Capture();
    EXPECT_EQ(pane.Capture().find("Esc or Ctrl-C ends"), std::string::npos)
        << "the full screen is gone";
    EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1");
    EXPECT_FALSE(fs::exists(fx.Work() / "TAVO9502.DDD"));
    EXPECT_EQ(fx.PacketBytes(), before);
    EXPECT_EQ(fx.OtherFiles(), std::vector<std::string>{});
  }
}

TEST(TooSmall, EscEndsTvoViewWithItsReason) {
  ReleaseFixture fx;
  WriteFileBytes(fx.Work() / "NOTES.TXT", "some notes\r\n");
  TmuxPane pane(fx.Work(), "env -u TAVO_DRIVE_C " + kTvo + " view NOTES.TXT", 60, 20);
  ASSERT_TRUE(pane.WaitFor("The terminal is too small (60x20).")) << pane.Capture();
  pane.SendKeys("Escape");
  EXPECT_EQ(pane.ExitCode(), 1) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor("tvo: view: ended: the terminal is too small (60x20)"))
      << pane.Capture();
  EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
}  // namespace tavo::installer::testing
