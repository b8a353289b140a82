/*
 * Shows a window of numbered lines in a screen rectangle and moves it by keys. Run takes a key,
 * and the movement methods change TopLine or LeftCol and then repaint through DrawLine, which
 * fetches the text with GetLine. Printing hangs on the same path: DrawLine echoes lines as they
 * are painted, and a failure is kept in print_error_ until Run's next turn reports it. Init must
 * come before drawing, because Rows, Cols and Count bound all the movement.
 */
#include "viewer/text_scroller.h"

#include <vector>

#include "support/strings.h"
#include "ui/screen.h"

namespace tavo::viewer {

namespace {

constexpr std::size_t kMaxSearchText = 80;

}  // namespace

TextScroller::TextScroller(ViewerContext& ctx) : ctx_(ctx) {
  KeySource = [this] { return ui::ReadKeyCode(con()); };
}

void TextScroller::Init(const ui::Rect& area, std::uint8_t attr, std::int32_t count) {
  X1 = area.left;
  Y1 = area.top;
  X2 = area.right;
  Y2 = area.bottom;
  Rows = Y2 - Y1 + 1;
  Cols = X2 - X1 + 1;
  TopLine = 1;
  LeftCol = 1;
  PrintedTo = 0;
  HexMode = StripMode = PrintMode = false;
  SearchText.clear();
  CaseSensitive = false;
  // Init puts the console back as key source, so a replacement has to be assigned after Init.
  KeySource = [this] { return ui::ReadKeyCode(con()); };
  LineAttr = attr;
  Count = count;
}

// Rows past the end of a short text, or below a search hit near the end, ask GetLine for numbers
// above Count, so an implementation must accept these.
void TextScroller::DrawLine(int row) {
  const std::string s = GetLine(TopLine + row - 1);
  std::string v;
  // A line that ends left of LeftCol gives a blank row; substr would throw for a start beyond the
  // end. With LeftCol 9 and Cols 80, characters 9 to 88 are shown.
  if (LeftCol <= static_cast<int>(s.size()))
    v = s.substr(static_cast<std::size_t>(LeftCol - 1), static_cast<std::size_t>(Cols));
  v.resize(static_cast<std::size_t>(Cols), ' ');
  con().PutText({Y1 + row - 1, X1}, LineAttr, v);
  con().MoveCursor({Y1 + row - 1, X1});
  // Every line shown while printing is on goes to the printer once, in the
  // order of the text: the top row too (it is text here, not a title), a
  // line drawn again or one above those printed not again.
  const std::int32_t n = TopLine + row - 1;
  if (PrintMode && n > PrintedTo && n <= Count && ctx_.printer != nullptr) {
    PrintedTo = n;
    // The printer gets the whole line, not the part cut out for the screen.
    if (const int status = ctx_.printer->WriteLine(s)) {
      // The printer does not take it: printing goes off, and the user is
      // told why before the next key.
      PrintMode = false;
      print_error_ = status;
    }
  }
}

std::string PrinterErrorText(const std::string& device, int status) {
  std::string why = "not selected";
  // Several bits may be set at once; the first match names the cause, with paper out ahead of I/O
  // error and time-out.
  if (status & platform::kPrinterPaperOut) {
    why = "out of paper";
  } else if (status & platform::kPrinterIoError) {
    why = "I/O error";
  } else if (status & platform::kPrinterTimeOut) {
    why = "time-out";
  }
  static const char kHex[] = "0123456789ABCDEF";
  // Two digits, high half first: status 41 gives 2 and 9, hence "29".
  const std::string hex = {kHex[(status >> 4) & 15], kHex[status & 15]};
  return "Printer " + device + " : " + why + " (status " + hex + "h) .. any Key";
}

void TextScroller::ReportPrinterError() {
  if (print_error_ == 0) return;
  const int status = print_error_;
  // Cleared before the message, so that one failure is reported once.
  print_error_ = 0;
  ShowMessage(PrinterErrorText(ctx_.printer != nullptr ? ctx_.printer->Name() : "", status), true);
  KeySource();
}

void TextScroller::Redraw() {
  for (int row = 1; row <= Rows; ++row) DrawLine(row);
}

void TextScroller::ClearArea() {
  const std::string blanks(static_cast<std::size_t>(Cols), ' ');
  for (int row = 1; row <= Rows; ++row) con().PutText({Y1 + row - 1, X1}, LineAttr, blanks);
}

// Moves by one row whatever the size of `lines`; just its sign counts. Rows are copied in the
// direction that reads each one before it is overwritten, since the buffer holds a single row.
void TextScroller::ScrollArea(int lines) {
  std::vector<platform::Cell> cells(static_cast<std::size_t>(Cols));
  if (lines > 0) {
    for (int y = Y1; y < Y2; ++y) {
      con().CopyCellsOut({y + 1, X1}, Cols, cells.data());
      con().CopyCellsIn({y, X1}, Cols, cells.data());
    }
    con().PutText({Y2, X1}, LineAttr, std::string(static_cast<std::size_t>(Cols), ' '));
  } else {
    for (int y = Y2; y > Y1; --y) {
      con().CopyCellsOut({y - 1, X1}, Cols, cells.data());
      con().CopyCellsIn({y, X1}, Cols, cells.data());
    }
    con().PutText({Y1, X1}, LineAttr, std::string(static_cast<std::size_t>(Cols), ' '));
  }
}

void TextScroller::PrintFormFeed() {
  if (ctx_.printer != nullptr) ctx_.printer->WriteLine("\x0c");
}

std::uint8_t TextScroller::Run() {
  for (;;) {
    ReportPrinterError();
    DrawStatus();
    const std::uint8_t k = KeySource();
    const std::uint8_t u = support::ToUpperChar(k);
    switch (u) {
      case ui::kKeyF1: ShowHelp(); break;
      case ui::kKeyDown: LineDown(); break;
      case ui::kKeyUp: LineUp(); break;
      case ui::kKeyRight: ScrollRight(1); break;
      case ui::kKeyLeft: ScrollLeft(1); break;
      case ui::kKeyCtrlLeft: ScrollLeft(8); break;
      case ui::kKeyCtrlRight: ScrollRight(8); break;
      case ui::kKeyPgUp: PageUp(); break;
      case ui::kKeyPgDn: PageDown(); break;
      case ui::kKeyHome: GoHome(); break;
      case ui::kKeyEnd: GoEnd(); break;
      case 'F':
      case 'C': {
        const std::string s = Prompt("Search for:");
        SearchText = s.substr(0, kMaxSearchText);
        CaseSensitive = (k == 'C' || k == 'c');
        // MatchNoCase upper-cases the line but not the pattern, so the pattern must be stored in
        // upper case.
        if (!CaseSensitive) SearchText = support::ToUpperText(SearchText);
        FindNext();
        break;
      }
      case 'N': FindNext(); break;
      case 'A': AutoScroll(); break;
      case 'P':
        if (PrintMode) PrintFormFeed();
        PrintMode = !PrintMode;
        // Starts the echo at the top line: the Redraw below then prints the rows now on screen.
        // When printing has just gone off, that Redraw prints nothing.
        PrintedTo = TopLine - 1;
        DrawStatus();
        Redraw();
        break;
      case 'S':
        StripMode = !StripMode;
        DrawStatus();
        Redraw();
        break;
      case 'H':
        HexMode = !HexMode;
        Redraw();
        DrawStatus();
        break;
      case 'T':
        AnsiView();
        GoHome();
        break;
      default:
        if (PrintMode) PrintFormFeed();
        return k;
    }
  }
}

// --- movement ---

void TextScroller::LineDown() {
  if (TopLine + Rows - 1 < Count) {
    ++TopLine;
    // A single row needs no shifting, as DrawLine repaints it completely.
    if (Rows > 1) ScrollArea(1);
    DrawLine(Rows);
  }
}

void TextScroller::LineUp() {
  if (TopLine == 1) return;
  --TopLine;
  if (Rows > 1) ScrollArea(-1);
  DrawLine(1);
}

void TextScroller::PageDown() {
  if (TopLine + 2 * static_cast<std::int32_t>(Rows) <= Count) {
    TopLine += Rows;
    Redraw();
  } else {
    GoEnd();
  }
}

void TextScroller::PageUp() {
  if (TopLine > Rows) {
    TopLine -= Rows;
  } else {
    TopLine = 1;
  }
  Redraw();
}

void TextScroller::GoHome() {
  TopLine = 1;
  LeftCol = 1;
  Redraw();
}

void TextScroller::GoEnd() {
  TopLine = Rows <= Count ? Count - Rows + 1 : 1;
  Redraw();
}

void TextScroller::ScrollLeft(int n) {
  LeftCol -= n;
  if (LeftCol < 1) LeftCol = 1;
  Redraw();
}

void TextScroller::ScrollRight(int n) {
  LeftCol += n;
  // Stops one column short of showing the last of 255 characters at the
  // area's right edge.
  if (LeftCol > 255 - Cols) LeftCol = 255 - Cols;
  Redraw();
}

void TextScroller::SetTop(std::int32_t n) {
  TopLine = n;
  Redraw();
}

void TextScroller::AutoScroll() {
  static const std::string kDigits = "0123456789";
  for (;;) {
    if (TopLine >= Count - Rows) return;
    if (ui::KeyWaiting(con())) {
      const std::uint8_t k = KeySource();
      const auto d = kDigits.find(static_cast<char>(k));
      if (d == std::string::npos) return;  // the key that stops it is consumed
      // Digit 0 gives 150 ms, 4 gives 750 and 9 gives 1500.
      ctx_.ScrollDelay = static_cast<std::uint16_t>(150 * (d + 1));
      continue;
    }
    LineDown();
    // Run does not get a turn while this loop is active, so the status is redrawn here.
    DrawStatus();
    con().WaitMs(ctx_.ScrollDelay);
  }
}

// --- search ---

void TextScroller::FindNext() {
  if (SearchText.empty()) return;
  ShowMessage("Searching forward for \"" + SearchText + "\"", false);
  // Starting below the top line lets a repeated search move on, since a hit becomes the top line
  // itself.
  for (std::int32_t i = TopLine + 1; i <= Count; ++i) {
    const std::string s = GetLine(i);
    const bool match =
        CaseSensitive ? s.find(SearchText) != std::string::npos : MatchNoCase(SearchText, s);
    if (match) {
      SetTop(i);
      return;
    }
  }
  ShowMessage("\"" + SearchText + "\" Not Found.  Press any key", true);
  // Key code 0 does not dismiss the message; the key that does is consumed.
  while (KeySource() == 0) {
  }
}

bool MatchNoCase(const std::string& pattern, const std::string& line) {
  if (pattern.empty()) return false;
  const auto c = static_cast<std::uint8_t>(pattern[0]);
  const auto lower = static_cast<char>(static_cast<std::uint8_t>(c + 32));
  const std::size_t p1 = line.find(static_cast<char>(c));
  const std::size_t p2 = line.find(lower);
  if (p1 == std::string::npos && p2 == std::string::npos) return false;
  // The earlier of the two positions is just where the comparison begins. For "ON" in "Station"
  // there is no "O" and "o" is at 5, so start is 5; last is 7 - 2 = 5, and that one candidate
  // matches.
  const std::size_t start = std::min(p1, p2);  // npos is the largest value
  // Must precede the subtraction, which is unsigned and would wrap to a huge value for a line
  // shorter than the pattern.
  if (line.size() < pattern.size()) return false;
  const std::size_t last = line.size() - pattern.size();
  for (std::size_t i = start; i <= last; ++i) {
    bool same = true;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      if (support::ToUpperChar(static_cast<std::uint8_t>(line[i + j])) !=
          static_cast<std::uint8_t>(pattern[j])) {
        same = false;
        break;
      }
    }
    if (same) return true;
  }
  return false;
}

}  // namespace tavo::viewer
