#include "viewer/text_scroller.h"

#include <gtest/gtest.h>

#include "viewer/viewer_fixture.h"

namespace tavo::viewer {
namespace {

// Lines from a table; the prompt answers with a fixed text; messages are kept.
class TableScroller : public TextScroller {
 public:
  using TextScroller::TextScroller;
  std::string GetLine(std::int32_t n) override {
    ++fetches;
    return n >= 1 && n <= static_cast<std::int32_t>(lines.size())
               ? lines[static_cast<std::size_t>(n - 1)]
               : "";
  }
  std::string Prompt(const std::string& label) override {
    prompts.push_back(label);
    return answer;
  }
  void ShowMessage(const std::string& text, bool beep) override {
    messages.push_back(text + (beep ? " [beep]" : ""));
  }
  void DrawStatus() override { ++statuses; }
  void ShowHelp() override { ++helps; }
  void AnsiView() override { ++ansi_views; }

  std::vector<std::string> lines;
  std::string answer;
  std::vector<std::string> prompts, messages;
  int fetches = 0, statuses = 0, helps = 0, ansi_views = 0;
};

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

class ScrollerTest : public testing::ViewerFixture {
 protected:
  // A 23-row, 80-column area at rows 2..24.
  TableScroller& Make(int count) {
    s_ = std::make_unique<TableScroller>(ctx_);
    s_->lines = Numbered(count);
    s_->Init(ui::Rect{2, 1, 24, 80}, 0x1F, count);
    return *s_;
  }
  std::unique_ptr<TableScroller> s_;
};

TEST_F(ScrollerTest, VerticalMovesWithAHundredLinesAndTwentyThreeRows) {
  auto& s = Make(100);
  EXPECT_EQ(s.Rows, 23);
  s.GoEnd();
  EXPECT_EQ(s.TopLine, 78);
  struct Case {
    void (TextScroller::*op)();
    std::int32_t from, to;
  };
  const Case cases[] = {
      {&TextScroller::PageDown, 50, 73}, {&TextScroller::PageDown, 60, 78},
      {&TextScroller::PageDown, 78, 78}, {&TextScroller::PageUp, 23, 1},
      {&TextScroller::PageUp, 24, 1},    {&TextScroller::PageUp, 25, 2},
      {&TextScroller::LineDown, 77, 78}, {&TextScroller::LineDown, 78, 78},
      {&TextScroller::LineUp, 2, 1},     {&TextScroller::LineUp, 1, 1},
  };
  for (const auto& c : cases) {
    s.TopLine = c.from;
    (s.*c.op)();
    EXPECT_EQ(s.TopLine, c.to) << "from " << c.from;
  }
  s.SetTop(99);  // no range check: rows below the last line are blank
  EXPECT_EQ(ScreenText(2, 1, 7), "line 99");
  EXPECT_EQ(ScreenText(4), std::string(80, ' '));
}

TEST_F(ScrollerTest, FewerLinesThanRowsAndNoLines) {
  for (const int count : {5, 0}) {
    auto& s = Make(count);
    s.GoHome();
    for (auto op : {&TextScroller::GoEnd, &TextScroller::PageDown, &TextScroller::LineDown,
                    &TextScroller::LineUp, &TextScroller::PageUp, &TextScroller::AutoScroll}) {
      (s.*op)();
      EXPECT_EQ(s.TopLine, 1) << count;
    }
    EXPECT_EQ(backend_->slept_ms, 0);  // auto-scroll stopped at once
    EXPECT_EQ(ScreenText(2 + count), std::string(80, ' '));
  }
}

TEST_F(ScrollerTest, LineMovesScrollTheAreaAndDrawOneRow) {
  auto& s = Make(100);
  con_.PutText({1, 1}, 0x07, "above");
  con_.PutText({25, 1}, 0x07, "below");
  s.GoHome();
  s.fetches = 0;
  s.LineDown();
  EXPECT_EQ(s.fetches, 1);
  EXPECT_EQ(ScreenText(2, 1, 6), "line 2");
  EXPECT_EQ(ScreenText(24, 1, 7), "line 24");
  EXPECT_EQ(con_.At({24, 80}).attr, 0x1F);
  s.LineUp();
  EXPECT_EQ(s.fetches, 2);
  EXPECT_EQ(ScreenText(2, 1, 7), "line 1 ");
  EXPECT_EQ(ScreenText(24, 1, 7), "line 23");
  EXPECT_EQ(ScreenText(1, 1, 5), "above");
  EXPECT_EQ(ScreenText(25, 1, 5), "below");
}

TEST_F(ScrollerTest, HorizontalLimits) {
  auto& s = Make(3);
  s.lines[0] = std::string(200, 'x') + "END";
  for (int i = 0; i < 30; ++i) s.ScrollRight(8);
  EXPECT_EQ(s.LeftCol, 175);
  EXPECT_EQ(ScreenText(2, 27, 29), "END");
  EXPECT_EQ(ScreenText(3), std::string(80, ' '));  // shorter than LeftCol: blanks
  for (int i = 0; i < 30; ++i) s.ScrollLeft(8);
  EXPECT_EQ(s.LeftCol, 1);
}

TEST_F(ScrollerTest, AutoScrollStopsBeforeTheLastPageAndTakesSpeedDigits) {
  auto& s = Make(100);
  s.GoHome();
  EXPECT_EQ(ctx_.ScrollDelay, 750);
  Pause(3);
  Keys({'3'});
  s.AutoScroll();
  EXPECT_EQ(s.TopLine, 77);
  EXPECT_EQ(ctx_.ScrollDelay, 600);
  // Three steps at 750 ms before the key, 73 after it at 600 ms.
  EXPECT_EQ(backend_->slept_ms, 3 * 750 + 73 * 600);

  // Any other key stops it and is consumed; the speed stays for the next time.
  s.GoHome();
  Pause(2);
  Keys({27, 'x'});
  s.AutoScroll();
  EXPECT_EQ(s.TopLine, 3);
  EXPECT_EQ(ctx_.ScrollDelay, 600);
  EXPECT_EQ(ui::ReadKeyCode(con_), 'x');
}

TEST_F(ScrollerTest, SearchWithAndWithoutCase) {
  auto& s = Make(6);
  s.lines = {"top word", "nothing", "A WORD here", "a Word", "a word", "é only"};
  s.Count = 6;
  struct Case {
    std::uint8_t key;
    std::string typed;
    std::int32_t top;
  };
  for (const Case& c :
       {Case{'f', "word", 3}, Case{'F', "word", 3}, Case{'c', "word", 5}, Case{'C', "Word", 4}}) {
    s.GoHome();
    s.answer = c.typed;
    Keys({c.key, 27});
    EXPECT_EQ(s.Run(), 27);
    EXPECT_EQ(s.TopLine, c.top) << c.key << " " << c.typed;
    EXPECT_EQ(s.CaseSensitive, c.key == 'c' || c.key == 'C');
  }
  EXPECT_EQ(s.prompts.front(), "Search for:");
  EXPECT_EQ(s.SearchText, "Word");
  // N goes on from the new top line; the next case-sensitive "Word" is none.
  s.messages.clear();
  Keys({'n', 'q', 27});
  EXPECT_EQ(s.Run(), 27);
  EXPECT_EQ(s.TopLine, 4);
  ASSERT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(s.messages[0], "Searching forward for \"Word\"");
  EXPECT_EQ(s.messages[1], "\"Word\" Not Found.  Press any key [beep]");
}

TEST_F(ScrollerTest, MatchOnlyInTheTopLineIsNotFound) {
  auto& s = Make(3);
  s.lines = {"needle", "hay", "hay"};
  s.GoHome();
  s.answer = "needle";
  Keys({'F', ' ', 27});  // the space answers "Press any key"
  EXPECT_EQ(s.Run(), 27);
  EXPECT_EQ(s.TopLine, 1);
  EXPECT_EQ(s.messages.back(), "\"NEEDLE\" Not Found.  Press any key [beep]");
  // An empty answer (Esc at the prompt) searches nothing.
  s.messages.clear();
  s.answer = "";
  Keys({'f', 27});
  s.Run();
  EXPECT_TRUE(s.messages.empty());
}

TEST(MatchNoCase, Cases) {
  struct Case {
    const char* pattern;
    const char* line;
    bool match;
  };
  const Case cases[] = {
      {"WORD", "a word", true},
      {"WORD", "A WORD", true},
      {"WORD", "Sword", true},
      {"WORD", "wor", false},
      {"WORD", "no", false},
      {"AB", "xxab", true},
      {"AB", "ab", true},
      {"AB", "b a", false},
      {"\x90", "caf\x82", false},  // upper-cased accented letter: only where the line has it
      {"\x90", "caf\x90", true},
      {"CAF\x90", "caf\x82", true},  // later characters compare upper-cased
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchNoCase(c.pattern, c.line), c.match) << c.pattern << " / " << c.line;
}

TEST_F(ScrollerTest, RunKeyTable) {
  auto& s = Make(100);
  s.GoHome();
  // Every command key, then a key that is no command.
  Keys({ui::kKeyDown, ui::kKeyDown, ui::kKeyUp, ui::kKeyPgDn, ui::kKeyRight, ui::kKeyCtrlRight,
        ui::kKeyLeft, 's', 'H', ui::kKeyF1, 't', ui::kKeyEnd, 188});
  EXPECT_EQ(s.Run(), 188);
  EXPECT_EQ(s.TopLine, 78);
  EXPECT_EQ(s.LeftCol, 1);  // T ends with GoHome, End keeps the column
  EXPECT_TRUE(s.StripMode);
  EXPECT_TRUE(s.HexMode);
  EXPECT_EQ(s.helps, 1);
  EXPECT_EQ(s.ansi_views, 1);
  EXPECT_EQ(s.statuses, 13 + 2);  // once per key, and after S and H
  for (const std::uint8_t k :
       {std::uint8_t('5'), std::uint8_t(188), std::uint8_t('x'), std::uint8_t(27)}) {
    Keys({k});
    EXPECT_EQ(s.Run(), k);
  }
  // Codes that upper-case to "A" start auto-scrolling (here: stopped at once).
  for (const int k : {int('a'), int('A'), 131, 133, 160, 166}) {
    s.GoEnd();
    s.TopLine = 70;
    Keys({static_cast<std::uint8_t>(k)});
    Pause(1);
    Keys({'q', 27});
    EXPECT_EQ(s.Run(), 27) << k;
    EXPECT_GT(s.TopLine, 70) << k;
  }
}

// Each movement key on its own, from a place where every move shows.
TEST_F(ScrollerTest, EachMovementKeyOfRun) {
  auto& s = Make(100);
  struct Case {
    std::uint8_t key;
    std::int32_t top;
    int left;
    std::int32_t want_top;
    int want_left;
  };
  const Case cases[] = {
      {ui::kKeyDown, 30, 9, 31, 9},       {ui::kKeyUp, 30, 9, 29, 9},
      {ui::kKeyPgDn, 30, 9, 53, 9},       {ui::kKeyPgUp, 30, 9, 7, 9},
      {ui::kKeyHome, 30, 9, 1, 1},        {ui::kKeyEnd, 30, 9, 78, 9},
      {ui::kKeyRight, 30, 9, 30, 10},     {ui::kKeyLeft, 30, 9, 30, 8},
      {ui::kKeyCtrlRight, 30, 9, 30, 17}, {ui::kKeyCtrlLeft, 30, 9, 30, 1},
  };
  for (const auto& c : cases) {
    s.TopLine = c.top;
    s.LeftCol = c.left;
    Keys({c.key, 27});
    EXPECT_EQ(s.Run(), 27);
    EXPECT_EQ(s.TopLine, c.want_top) << int(c.key);
    EXPECT_EQ(s.LeftCol, c.want_left) << int(c.key);
  }
}

TEST_F(ScrollerTest, PrintingEchoesEachLineShownOnceAndEndsWithFormFeeds) {
  auto& s = Make(30);
  s.GoHome();
  Keys({'p'});
  Keys({ui::kKeyDown, ui::kKeyUp, ui::kKeyRight, 'p', 'P', 'x'});
  EXPECT_EQ(s.Run(), 'x');
  std::string expect;
  for (int i = 1; i <= 23; ++i) expect += "line " + std::to_string(i) + "\r\n";
  expect += "line 24\r\n";  // Down prints the new bottom row; Up and Right nothing again
  expect += "\x0c\r\n";     // printing off
  for (int i = 1; i <= 23; ++i) expect += "line " + std::to_string(i) + "\r\n";  // on again
  expect += "\x0c\r\n";  // leaving Run with printing on
  EXPECT_EQ(port_.printed, expect);
  EXPECT_TRUE(s.PrintMode);
}

TEST_F(ScrollerTest, PrinterErrorTextsFollowTheStatusBits) {
  EXPECT_EQ(PrinterErrorText("LPT1", 0x08), "Printer LPT1 : I/O error (status 08h) .. any Key");
  EXPECT_EQ(PrinterErrorText("LPT2", 0x28), "Printer LPT2 : out of paper (status 28h) .. any Key");
  EXPECT_EQ(PrinterErrorText("LPT3", 0x01), "Printer LPT3 : time-out (status 01h) .. any Key");
  EXPECT_EQ(PrinterErrorText("LPT1", 0x80), "Printer LPT1 : not selected (status 80h) .. any Key");
}

}  // namespace
}  // namespace tavo::viewer
