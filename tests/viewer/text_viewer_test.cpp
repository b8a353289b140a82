#include "viewer/text_viewer.h"

#include <gtest/gtest.h>

#include "common/screen_dump.h"
#include "common/temp_drive.h"
#include "env/startup.h"
#include "platform/memory.h"
#include "viewer/utf8_text.h"
#include "viewer/viewer_fixture.h"

namespace tavo::viewer {
namespace {

using Frame = std::vector<platform::Cell>;

TEST(Presentation, TabsHexAndStrip) {
  // Tabs go to the next position 8m + 1; a tab at position 8 is one space.
  EXPECT_EQ(ExpandTabs("a\tb"), "a       b");
  EXPECT_EQ(ExpandTabs("a\tb").find('b'), 8u);
  EXPECT_EQ(ExpandTabs("1234567\tX"), "1234567 X");
  EXPECT_EQ(ExpandTabs("12345678\tX"), "12345678        X");
  EXPECT_EQ(ExpandTabs("\t\t"), std::string(16, ' '));
  EXPECT_EQ(ExpandTabs(std::string(250, 'x') + "\tEND").size(), 255u);

  // Hex form of "AB" on an 80-column screen: five groups of 50 characters.
  std::string group0 = "AB" + std::string(14, ' ') + "\xB3" + "4142";
  for (int i = 0; i < 14; ++i) group0 += "20";
  group0 += "\xB3";
  std::string blank_group = std::string(16, ' ') + "\xB3";
  for (int i = 0; i < 16; ++i) blank_group += "20";
  blank_group += "\xB3";
  std::string expect = group0;
  for (int i = 0; i < 4; ++i) expect += blank_group;
  EXPECT_EQ(HexForm("AB", 80), expect);
  EXPECT_EQ(HexForm(std::string(200, 'q'), 80).size(), 250u);
  std::string narrow = std::string("\x07\xFF") + std::string(14, ' ') + "\xB3" + "07FF";
  for (int i = 0; i < 14; ++i) narrow += "20";
  EXPECT_EQ(HexForm("\x07\xFF", 16), narrow + "\xB3");

  // Strip: 200 and the form feed go, tab, LF, CR and printable characters stay.
  EXPECT_EQ(StripText("a\xC8"
                      "b\x0C"
                      "c"),
            "abc");
  EXPECT_EQ(StripText(std::string("\t\n\r ~\x7F\x01\x0B\x0E\x1F\x80\xFF", 12)), "\t\n\r ~");
}

TEST(Presentation, Utf8CharactersTakeOneCellEach) {
  const struct {
    const char* name;
    std::string line, shown;
  } cases[] = {
      {"accented letters", "caf\xC3\xA9 na\xC3\xAFve", "caf\x82 na\x8Bve"},
      {"box drawing and blocks", "\xE2\x94\x8C\xE2\x94\x80\xE2\x96\x88", "\xDA\xC4\xDB"},
      {"a bullet is its glyph, not a bell", "\xE2\x80\xA2 item\x07", "\x07 item"},
      {"no glyph", "\xE2\x82\xAC 5 \xE4\xB8\xAD", "? 5 ?"},
      {"byte order mark and combining accent",
       "\xEF\xBB\xBF"
       "e\xCC\x81t\xC3\xA9",
       "et\x82"},
      {"tabs count cells", "\xC3\xA9\xC3\xA9\tX", "\x82\x82      X"},
      {"a sequence cut by the line's end", "ab\xE2\x94", "ab?"},
      {"control characters stay", "\x1b[1mA\x0C", "\x1b[1mA\x0C"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Cells(c.line), c.shown) << c.name;
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += "\xC3\xA9";
  EXPECT_EQ(Utf8Cells(long_line), std::string(255, '\x82'));
}

class ViewerTest : public testing::ViewerFixture {
 protected:
  ViewerTest() { drive_.WriteFile("notes.txt", Numbered(60)); }
  static std::string Numbered(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }
  // Runs the viewer on `name` with the installer's colours, borderless.
  void View(const std::string& name, const std::string& title = "") {
    ViewFile(ctx_, name, title, ViewerColors{15, 7, 14, 14, 15}, true);
  }
  // The viewer made directly, without the screen save of ViewFile.
  std::unique_ptr<TextViewer> Make(const std::string& name, bool borderless = true) {
    return TextViewer::Init(ctx_, name, "T", 8192, ui::Rect{1, 1, 25, 80},
                            ViewerColors{15, 7, 14, 14, 15}, borderless);
  }
  const Frame& FrameWith(int row, const std::string& text) {
    const Frame* f = backend_->FrameWith(row, text);
    if (f == nullptr) {
      ADD_FAILURE() << "no screen with \"" << text << "\" in row " << row;
      static const Frame empty(25 * 80);
      return empty;
    }
    return *f;
  }
  static std::string Row(const Frame& f, int r, int from = 1, int to = 80) {
    return testing::RecordingBackend::Row(f, r, from, to);
  }
  tavo::testing::TempDrive drive_;
};

TEST_F(ViewerTest, StartPageStatusLineAndToggles) {
  Keys({'s', 'p', 'S', 'P', 27});
  View("notes.txt");
  const Frame& start = FrameWith(25, "Line : 1");
  // The title centred on the top row, the text from row 2, the status line last.
  EXPECT_NE(Row(start, 1).find(" VIEW : NOTES.TXT "), std::string::npos);
  EXPECT_EQ(Row(start, 2, 1, 7), "line 1 ");
  EXPECT_EQ(Row(start, 24, 1, 8), "line 23 ");
  EXPECT_EQ(Row(start, 25, 1, 22), " PgDn,PgUp,Home,End,\x18,");
  EXPECT_EQ(Row(start, 25, 31, 38), "Line : 1");
  EXPECT_EQ(Row(start, 25, 44, 50), "Col : 1");
  EXPECT_EQ(Row(start, 25, 55, 64), "Strip[OFF]");
  EXPECT_EQ(Row(start, 25, 67, 76), "Print[OFF]");
  EXPECT_EQ(start[24 * 80 + 30].attr, 14);  // "Line : " between tildes
  EXPECT_EQ(start[24 * 80 + 37].attr, 15);  // the number outside them
  EXPECT_NE(backend_->FrameWith(25, "Strip[ON]"), nullptr);
  EXPECT_NE(backend_->FrameWith(25, "Print[ON]"), nullptr);
  // Afterwards the screen is as it was.
  EXPECT_EQ(tavo::testing::ScreenText(con_, 1, 1, 80), std::string(80, ' '));
}

TEST_F(ViewerTest, StartPageScreen) {
  Keys({27});
  View("notes.txt");
  con_.Cells() = FrameWith(25, "Line : 1");
  EXPECT_TRUE(tavo::testing::ScreenMatchesFile(
      con_, tavo::testing::ExpectedScreenPath("viewer", "start_page")));
}

TEST_F(ViewerTest, TitleIsTheUpperCaseNameWhenBlank) {
  for (const std::string title : {"", "   "}) {
    backend_->frames.clear();
    Keys({27});
    View("notes.txt", title);
    con_.Present();  // the restored screen, so that the next view shows anew
    EXPECT_NE(Row(FrameWith(25, "Line :"), 1).find(" VIEW : NOTES.TXT "), std::string::npos);
  }
  backend_->frames.clear();
  Keys({27});
  View("notes.txt", "Release");
  EXPECT_NE(Row(FrameWith(25, "Line :"), 1).find(" VIEW : Release "), std::string::npos);
}

TEST_F(ViewerTest, PagingAndSearchOnTheScreen) {
  ctx_.prompt_text.clear();
  Keys({ui::kKeyPgDn});
  Keys({ui::kKeyEnd});
  Keys({'f'});
  Keys({'L', 'I', 'N', 'E', ' ', '3', '8', 13});  // typed at the prompt
  Keys({' ', 27});                                // the space answers "Press any key"
  View("notes.txt");
  EXPECT_EQ(Row(FrameWith(25, "Line : 24"), 2, 1, 8), "line 24 ");
  EXPECT_EQ(Row(FrameWith(25, "Line : 38"), 24, 1, 8), "line 60 ");
  // A text only in the top line is not found.
  EXPECT_NE(backend_->FrameWith(25, "\"LINE 38\" Not Found.  Press any key"), nullptr);
}

TEST_F(ViewerTest, SearchFromTheTopMovesTheLineToTheTop) {
  Keys({'F', 'l', 'i', 'n', 'e', ' ', '4', '2', 13, 27});
  View("notes.txt");
  EXPECT_NE(backend_->FrameWith(14, " ENTER VALUE "), nullptr);
  EXPECT_EQ(Row(FrameWith(25, "Line : 42"), 2, 1, 8), "line 42 ");
  EXPECT_EQ(ctx_.prompt_text, "line 42");  // the next prompt starts with it
}

TEST_F(ViewerTest, HelpWindowAndHexDisplay) {
  Keys({ui::kKeyF1, ' '});
  Pause(2);  // the help window empties the key buffer when it closes
  Keys({'h', 'H', 27});
  View("notes.txt");
  const Frame& help = FrameWith(2, " VIEW : HELP ");
  EXPECT_EQ(Row(help, 4, 22, 42), " F          Find text");
  EXPECT_EQ(Row(help, 21, 22, 52), "Ctrl-Left   Scroll 8 chars left");
  EXPECT_EQ(Row(help, 22, 22, 49), "Esc, Q      Leave the viewer");
  EXPECT_NE(Row(help, 23).find(" Any Key Continues "), std::string::npos);
  const Frame& hex = FrameWith(2,
                               "\xB3"
                               "6C696E652031");
  EXPECT_EQ(Row(hex, 2, 1, 17), "line 1          \xB3");
}

TEST_F(ViewerTest, BellsNeverShowAndStripRemovesControls) {
  drive_.WriteFile("bells.txt",
                   "a\x07"
                   "b\tc\x0C\xC8"
                   "d\r\n");
  auto v = Make("bells.txt");
  ASSERT_TRUE(v && v->Ready());
  EXPECT_EQ(v->GetLine(1),
            "ab      c\x0C\xC8"
            "d");
  v->StripMode = true;
  EXPECT_EQ(v->GetLine(1), "ab      cd");
  v->HexMode = true;
  EXPECT_EQ(v->GetLine(1).substr(0, 16),
            "ab      c\x0C\xC8"
            "d    ");
  EXPECT_EQ(v->GetLine(1).find('\x07'), std::string::npos);
  EXPECT_EQ(v->GetLine(2), "");  // past the end: empty, no error left
  EXPECT_EQ(v->File().Status(), 0);
}

// Linux text: LF line ends, UTF-8 characters shown as their glyphs; the hex
// display keeps showing the file's bytes.
TEST_F(ViewerTest, LinuxTextFile) {
  drive_.WriteFile("linux.txt", "first \xE2\x94\x80 line\nsecond\tcaf\xC3\xA9\n\nlast\n");
  auto v = Make("linux.txt");
  ASSERT_TRUE(v && v->Ready());
  EXPECT_EQ(v->Count, 4);
  EXPECT_EQ(v->GetLine(1), "first \xC4 line");
  EXPECT_EQ(v->GetLine(2), "second  caf\x82");
  EXPECT_EQ(v->GetLine(3), "");
  v->StripMode = true;
  EXPECT_EQ(v->GetLine(1), "first  line");
  v->HexMode = true;
  EXPECT_EQ(v->GetLine(2).substr(0, 16), "second  caf\xC3\xA9   ");
  // A file in code page 437 is shown as its bytes.
  drive_.WriteFile("dos.txt", "caf\x82\r\n\xC3\xA9\r\n");
  auto d = Make("dos.txt");
  ASSERT_TRUE(d && d->Ready());
  EXPECT_EQ(d->GetLine(1), "caf\x82");
  EXPECT_EQ(d->GetLine(2), "\xC3\xA9");
}

// Line numbers of any length keep a blank before the next label; the labels
// after a long one follow on.
TEST_F(ViewerTest, LongLineNumbersInTheStatusLine) {
  auto v = Make("notes.txt");
  ASSERT_TRUE(v && v->Ready());
  const struct {
    std::int32_t top;
    const char* status;  // columns 31 to 80
  } cases[] = {
      {99999, "Line : 99999 Col : 1    Strip[OFF]  Print[OFF]    "},
      {123456, "Line : 123456 Col : 1   Strip[OFF]  Print[OFF]    "},
      {1234567, "Line : 1234567 Col : 1  Strip[OFF]  Print[OFF]    "},
      {2147483647, "Line : 2147483647 Col : 1 Strip[OFF] Print[OFF]   "},
  };
  for (const auto& c : cases) {
    v->TopLine = c.top;
    v->DrawStatus();
    EXPECT_EQ(ScreenText(25, 31, 80), c.status) << c.top;
  }
  v->TopLine = 1234567;
  v->LeftCol = 175;
  v->DrawStatus();
  EXPECT_EQ(ScreenText(25, 31, 80), "Line : 1234567 Col : 175 Strip[OFF] Print[OFF]    ");
}

TEST_F(ViewerTest, QLeavesLikeEsc) {
  for (const std::uint8_t key : {'q', 'Q'}) {
    Keys({'x', key});
    EXPECT_EQ(ViewFile(ctx_, "notes.txt", "", ViewerColors{15, 7, 14, 14, 15}, true), "");
    EXPECT_FALSE(con_.KeyWaiting());
    EXPECT_EQ(ui_.windows.Count(), 0);
  }
}

TEST_F(ViewerTest, AnsiDetectionLooksAtTheFirstTwentyLines) {
  for (const int at : {1, 20, 21}) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += (i == at ? std::string("x\x1b[1mx") : "plain") + "\r\n";
    drive_.WriteFile("ansi.txt", text);
    auto v = Make("ansi.txt");
    ASSERT_TRUE(v && v->Ready());
    EXPECT_EQ(v->HasAnsi(), at <= 20) << at;
  }
  drive_.WriteFile("esc.txt", "only ESC \x1b without bracket\r\n");
  EXPECT_FALSE(Make("esc.txt")->HasAnsi());
}

TEST_F(ViewerTest, AnsiDisplaySpeedKeysAndWaitMarker) {
  drive_.WriteFile("show.ans", "\x1b[2J\x1b[1;31mfirst\r\nsecond\r\nthird @wait@ here\r\nlast\r\n");
  auto v = Make("show.ans");
  ASSERT_TRUE(v && v->Ready());
  // Plus after line 1 (50 -> 0), again after line 2 (stays 0), once from the
  // keypad; the marker line waits for a key; then the closing key.
  KeyWords({ui::CharKey('+', 0x0D), ui::CharKey('+', 0x4E)});
  Pause(3);
  Keys({'x'});
  Pause(10);  // nothing more until the closing wait
  Keys({'y'});
  v->AnsiView();
  EXPECT_EQ(v->LastAnsiPause(), 0);
  const Frame& waiting = FrameWith(4, ".. any key continues ..");
  EXPECT_EQ(Row(waiting, 2, 1, 5), "first");
  EXPECT_EQ(Row(waiting, 3, 1, 6), "second");
  EXPECT_EQ(Row(waiting, 5), std::string(80, ' '));  // the marker line is not written yet
  EXPECT_NE(Row(waiting, 25).find("Speed Up"), std::string::npos);
  const Frame& end = FrameWith(25, " ... Any key Continues ..");
  EXPECT_EQ(Row(end, 5, 1, 17), "third @wait@ here");
  EXPECT_EQ(end[80 + 0].attr, 0x0C);  // bright red from the colour sequence
  // The view is back afterwards.
  EXPECT_EQ(tavo::testing::ScreenText(con_, 25, 1, 13), "> Reading ...");
}

TEST_F(ViewerTest, AnsiDisplayMinusSlowsDownAndEscStops) {
  drive_.WriteFile("show.ans", "\x1b[0m1\r\n2\r\n3\r\n4\r\n5\r\n");
  auto v = Make("show.ans");
  ASSERT_TRUE(v && v->Ready());
  KeyWords({ui::CharKey('-', 0x0C), 0x011B});
  Pause(10);
  Keys({'z'});
  v->AnsiView();
  EXPECT_EQ(v->LastAnsiPause(), 100);
  EXPECT_EQ(Row(FrameWith(25, "Any key Continues"), 4),
            std::string(80, ' '));  // stopped after line 2
}

TEST_F(ViewerTest, FileThatCannotBeOpened) {
  Keys({' '});
  EXPECT_EQ(ViewFile(ctx_, "missing.txt", "", ViewerColors{15, 7, 14, 14, 15}, true),
            "File not found.");
  EXPECT_NE(backend_->FrameWith(25, "> File not found. .. any Key"), nullptr);
  EXPECT_GE(backend_->bells, 1);
  EXPECT_EQ(ui_.windows.Count(), 0);
  EXPECT_EQ(tavo::testing::ScreenText(con_, 25, 1, 10), std::string(10, ' '));
}

TEST_F(ViewerTest, NoLineFileEndsTheProgram) {
  platform::SetLargestFreeBlock(100);
  Keys({' '});
  try {
    View("notes.txt");
    ADD_FAILURE() << "the program did not end";
  } catch (const env::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  platform::SetLargestFreeBlock(-1);
  EXPECT_NE(backend_->FrameWith(25, "> Big Problem ???? .. Any Key"), nullptr);
  bool written = false;
  for (int r = 1; r <= 25; ++r)
    written = written || tavo::testing::ScreenText(con_, r, 1, 18) == "Not enough memory.";
  EXPECT_TRUE(written);
}

TEST_F(ViewerTest, GotoLineAndFramedViewer) {
  auto v = Make("notes.txt", false);
  ASSERT_TRUE(v && v->Ready());
  // A framed viewer: the text inside the dialog's inner frame.
  EXPECT_EQ(v->X1, 4);
  EXPECT_EQ(v->Y1, 3);
  EXPECT_EQ(v->StatusCol, 3);
  v->GotoLine(60);
  EXPECT_EQ(v->TopLine, 60);
  v->GotoLine(61);
  EXPECT_EQ(v->TopLine, 60);
  EXPECT_NE(
      tavo::testing::ScreenText(con_, 25, 3, 40).find("Attempted to GotoLine past End Of File."),
      std::string::npos);
}

}  // namespace
}  // namespace tavo::viewer
