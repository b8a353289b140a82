// The installer's screens, built from the same calls the installer makes,
// compared whole (text and attributes) with the dumps in screens/.
#include <functional>
#include <string>
#include <vector>

#include "ui/boxes.h"
#include "ui/input_line.h"
#include "ui_fixture.h"

namespace tavo::ui {
namespace {

// Text for MainDialog(), one line per row from row 4, column 5. A "~" switches the colour and
// takes up no cell: the longest line has 75 characters, shows 73 and so ends in column 77, right
// beside the dialog's edge in column 78. Double spaces and trailing blanks count, both in the
// length test and on the screen.
const std::vector<std::string> kIntro = {
    "This program will install the new ~TAVO~ snippets for February, 1995. You ",
    "will need to tell the program where to find your current ~TAVO~ files.    ",
    "",
    "During this process,  all of the  new ~TAVO~ snippets will be unpacked and",
    "added to the proper files in the directory you choose.  For this process",
    "to work properly,  all ~TAVO~ files should be  in the SAME  directory  and ",
    "MUST be ~TAVO~ verison 3.x  files.  If not,  you will have to  convert the",
    "files FIRST !! using  the conversion program included.   Please read the",
    "~NEWFOR.311~ files and all documentation files when finished.",
    "",
};

// The builders stack: ProgressAt() starts with MainDialog(), which starts with Background(), so
// each can be called on a fresh rig without any setup.
struct InstallerRig : UiRig {
  std::uint8_t E(int entry) { return ui.colors[entry]; }

  void Background() {
    con.HiddenCursor();
    con.current_attr = 7;
    con.ClearTextWindow();
    // Comes after the clear and covers the whole screen, so the cells end up as B1h in attribute
    // 07h.
    FillRect(con, 1, 1, ScreenRows(con), ScreenColumns(con), 0x07, 0xB1);
  }

  void MainDialog() {
    Background();
    // Asks for the whole screen and leaves it to OpenDialog to pull the window in from the edges.
    ui.windows.OpenDialog(1, 1, ScreenRows(con), ScreenColumns(con), ScreenRows(con), E(1), 11,
                          kEffectAnimated);
    ui.windows.WriteEdgeShifted(4, 10, 1, E(4), " TAVO Disk Update Program ");
    for (int i = 1; i <= 10; ++i) {
      WriteTilde(con, i + 3, 5, E(3), E(1), kIntro[static_cast<std::size_t>(i - 1)]);
    }
  }

  // Draws each step from 1 to last over the one before, as a running installation would, so the
  // final screen depends on every step overwriting the previous text.
  void ProgressAt(int last) {
    MainDialog();
    ui.windows.OpenFramedWindow(15, 5, 5, 68, E(1), E(1), 3, kShadowRight, kEffectAnimated,
                                kEdgeTopLeft);
    ui.windows.WriteEdge(4, 10, E(4), " Update TAVO : TAVO9502 ");
    for (int n = 1; n <= last; ++n) {
      std::string number = std::to_string(n);
      number.resize(4, ' ');
      std::string text = "CRT.TVO Screen snippet number " + std::to_string(n);
      // Number and text together fill 62 characters, columns 7 to 68. The time must be written
      // afterwards: it starts in column 59, and this padding would blank its first ten characters.
      text.resize(58, ' ');
      WriteTilde(con, 16, 7, E(1), E(3), number + text);
      // Taking n % 10 keeps the text at 12 characters: step 59 shows 00:09 and step 117 shows
      // 00:07.
      WriteTilde(con, 16, 59, E(1), E(3), "Time : 00:0" + std::to_string(n % 10));
      ProgressBar(con, 17, 7, 64, E(3), n, 117);
    }
  }
};

struct InstallerScreens : ::testing::Test, InstallerRig {};

TEST_F(InstallerScreens, IntroLinesHaveTheirLengths) {
  // Stored lengths, tildes included. The loop runs to kIntro.size(), so a line added there needs
  // an entry here too.
  const std::size_t lengths[] = {74, 74, 0, 74, 72, 75, 74, 72, 61, 0};
  for (std::size_t i = 0; i < kIntro.size(); ++i) EXPECT_EQ(kIntro[i].size(), lengths[i]) << i;
}

TEST_F(InstallerScreens, WholeScreens) {
  struct Case {
    // Also names the dump that Matches() compares the screen with.
    const char* name;
    std::function<void(InstallerRig&)> build;
  };
  const Case cases[] = {
      {"background", [](InstallerRig& t) { t.Background(); }},
      {"main_dialog", [](InstallerRig& t) { t.MainDialog(); }},
      {"finding_notice",
       [](InstallerRig& t) {
         t.MainDialog();
         t.ui.windows.CentredNotice(t.E(1), t.E(2), t.E(5), ".. Finding TAVO path ");
       }},
      {"progress_1_of_117", [](InstallerRig& t) { t.ProgressAt(1); }},
      {"progress_59_of_117", [](InstallerRig& t) { t.ProgressAt(59); }},
      {"progress_117_of_117", [](InstallerRig& t) { t.ProgressAt(117); }},
      {"path_prompt",
       [](InstallerRig& t) {
         t.MainDialog();
         std::string dir = "C:\\TAVO";
         // No keys: the prompt waits with its field shown.
         EXPECT_THROW(PromptLine(t.ui, dir, " Update TAVO ", " TAVO Files Path : ", t.E(1),
                                 t.E(7), t.E(5), kClassUpper, kNoHistory),
                      platform::HeadlessOutOfKeys);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRig t;  // a fresh screen for every case
    c.build(t);
    EXPECT_TRUE(t.Matches(c.name));
  }
}

TEST_F(InstallerScreens, NoticeAndPromptSitWhereTheyShould) {
  MainDialog();
  ui.windows.CentredNotice(E(1), E(2), E(5), ".. Finding TAVO path ");
  const WindowEntry& notice = ui.windows.Top();
  EXPECT_EQ(notice.row, 10);
  EXPECT_EQ(notice.col, 30);
  EXPECT_EQ(notice.height, 3);
  // The 21 characters of the text plus two columns on each side, which is why the text starts in
  // column 32 for a window at column 30.
  EXPECT_EQ(notice.width, 25);
  EXPECT_EQ(Text(11, 32, 21), ".. Finding TAVO path ");
  EXPECT_EQ(con.At(11, 32).attr, E(5) | 0x80);  // blinking
  // Removes the notice so that the prompt opens over the main dialog alone.
  ui.windows.CloseWindowPlain();

  std::string dir;
  EXPECT_THROW(PromptLine(ui, dir, " Update TAVO ", " TAVO Files Path : ", E(1), E(7), E(5),
                          kClassUpper, kNoHistory),
               platform::HeadlessOutOfKeys);
  // Running out of keys leaves the prompt's window open, so it can still be examined as the top
  // entry.
  const WindowEntry& prompt = ui.windows.Top();
  EXPECT_EQ(prompt.row, 14);
  EXPECT_EQ(prompt.col, 9);
  EXPECT_EQ(prompt.width, 65);
  // The 13-character title centred on the top edge: 9 + 1 + (65 - 14) div 2.
  EXPECT_EQ(Text(14, 35, 13), " Update TAVO ");
}

TEST_F(InstallerScreens, MainDialogIsClampedToTheScreen) {
  MainDialog();
  const WindowEntry& e = ui.windows.Top();
  // Of the full screen asked for, rows 2 to 24 and columns 3 to 78 remain; outer_height still says
  // 25.
  EXPECT_EQ(e.row, 2);
  EXPECT_EQ(e.col, 3);
  EXPECT_EQ(e.height, 23);
  EXPECT_EQ(e.width, 76);
  EXPECT_EQ(e.outer_height, 25);
  // The shifted title lies one row above the window, centred on the screen: (80 - 26) / 2 = 27
  // columns come before it.
  EXPECT_EQ(Text(1, 28, 26), " TAVO Disk Update Program ");
}

}  // namespace
}  // namespace tavo::ui
