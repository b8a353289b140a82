/*
 * Shows a text file in a window over the saved screen: ViewFile has Init open the window and the
 * file, plays the file as an ANSI display if an escape sequence stands near its start, then passes
 * keys through Run until Esc or Q. GetLine turns a stored line into what is drawn, and drawing,
 * searching and ANSI playback all read through it, so the display modes affect all three. Messages
 * and the status line share one screen row, and the next DrawStatus replaces a message. A viewer
 * that is not Ready holds only an error text and must not be run.
 */
#include "viewer/text_viewer.h"

#include <algorithm>
#include <array>

#include "env/startup.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "viewer/ansi_writer.h"
#include "viewer/utf8_text.h"

namespace tavo::viewer {

namespace {

constexpr char kBell = 7;
constexpr char kTab = 9;
constexpr char kVerticalBar = static_cast<char>(179);
constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxMessage = 80;

// The array size must match the number of strings, since a missing one would be a null pointer
// that HelpList::GetLine turns into a string. ShowHelp's area is sized for these 19 rows.
const std::array<const char*, 19> kHelpLines = {
    " F          Find text",
    " C          Find (Case sensitive)",
    " H          Show HEX Characters",
    " S          Strip WORDSTAR (toggle)",
    " N          Find next",
    " P          Print text (toggle)",
    " T          ANSI Screen (toggle)",
    " A          Auto-Scroll",
    " 0..9       Adjust scroll speed",
    "PgUp/PgDn   Page up and down",
    "Home        Top of file",
    "End         Bottom of file",
    "Up arrow    Move up",
    "Down arrow  Move down",
    "Right arrow Scroll right",
    "Left arrow  Scroll Left",
    "Ctrl-Right  Scroll 8 chars right",
    "Ctrl-Left   Scroll 8 chars left",
    "Esc, Q      Leave the viewer",
};

// Besides Esc, the viewer is left with Q, which its commands leave unused.
constexpr std::uint8_t kQuitKey = 'q';
// Run returns the key as typed, not upper-cased, so both forms have to be tested.
constexpr std::uint8_t kQuitKeyUpper = 'Q';

// Of the control characters only 9, 10 and 13 stay, along with 32 to 126. The set includes ESC
// (27), so stripped lines no longer carry ANSI sequences.
bool InStripSet(std::uint8_t c) {
  return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c >= 127;
}

// KeyWords the ANSI display reacts to.
constexpr platform::KeyWord kEscWord = 0x011B;
constexpr platform::KeyWord kMinusWords[] = {0x0C2D, 0x4A2D};
constexpr platform::KeyWord kPlusWords[] = {0x4E2B, 0x0D2B};

}  // namespace

// --- presentation ---

std::string ExpandTabs(const std::string& s) {
  // Columns are counted in the output, so "ab", a tab and "c" give ab, six blanks and c at
  // position 9. A tab yields at least one blank: with 8 characters out, it adds 8 more.
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c == kTab) {
      // The text after a tab continues at the next position 8m + 1.
      do {
        out.push_back(' ');
      } while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
    if (out.size() >= kMaxLine) break;
  }
  // A tab can overshoot the limit: at 254 characters it fills up to 256, and one is cut off again.
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  return out;
}

std::string HexForm(const std::string& s, int columns) {
  // Padding blanks show up as 20 in the hex part. A full group takes 16 + 1 + 32 + 1 = 50
  // characters, so 80 columns of text make 5 groups and 250 characters, just under the 255 limit.
  const std::string t = support::PadRight(s, columns);
  std::string out;
  for (std::size_t g = 0; g < t.size(); g += 16) {
    const std::string group = t.substr(g, 16);
    out += group;
    out.push_back(kVerticalBar);
    for (const char c : group) out += support::HexDigits(static_cast<std::uint8_t>(c), 2);
    out.push_back(kVerticalBar);
  }
  if (out.size() > kMaxLine) out.resize(kMaxLine);
  return out;
}

std::string StripText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (!InStripSet(static_cast<std::uint8_t>(c))) out.push_back(c);
  }
  return out;
}

std::string HelpList::GetLine(std::int32_t n) {
  if (n >= 1 && n <= static_cast<std::int32_t>(kHelpLines.size()))
    return kHelpLines[static_cast<std::size_t>(n - 1)];
  return "";
}

// --- the viewer ---

std::unique_ptr<TextViewer> TextViewer::Init(ViewerContext& ctx, const std::string& name,
                                             const std::string& title, int buffer_size,
                                             ui::Rect area, const ViewerColors& colors,
                                             bool borderless) {
  // There are three outcomes: null when LineFile::Open gives nothing, a viewer that is not Ready
  // when the file has an error, and a ready one. In the first two the user has already seen a
  // message and pressed a key.
  std::unique_ptr<TextViewer> v(new TextViewer(ctx));
  platform::Console& con = ctx.ui.con;
  ui::WindowStack& windows = ctx.ui.windows;
  v->Colors = colors;
  v->Borderless = borderless;
  v->AnsiDelay = 50;
  const int rows = ui::ScreenRows(con);
  // Keeps one screen row free below the window for the status line. On a 25-row screen a bottom of
  // 25 becomes 24, and StatusRow is 25.
  area.bottom = std::min(rows - 1, area.bottom);
  v->StatusRow = std::min(rows, area.bottom + 1);

  const std::string caption = " VIEW : " + title + " ";
  ui::Rect text_area;
  if (borderless) {
    v->StatusCol = area.left;
    windows.OpenWindow(area, colors.fill, colors.text, 0, ui::ShadowType::None,
                       ui::CloseEffect::None);
    windows.WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, colors.title, caption);
    const ui::Rect& w = windows.Top().box;
    text_area = ui::Rect{w.top + 1, w.left, w.bottom, w.right};
  } else {
    v->StatusCol = area.left + 2;
    windows.OpenDialog(area, rows, colors.fill, ui::ShadowType::None, ui::CloseEffect::Animated);
    windows.WriteEdgeShifted(ui::EdgeRow::Top, ui::EdgeAlign::Centre, ui::EdgeShift::Up,
                             colors.title, caption);
    const ui::Rect& w = windows.Top().box;
    text_area = ui::Rect{w.top + 1, w.left + 1, w.bottom - 1, w.right - 1};
  }
  // From here on Done closes the window, also on the error return below. ShowMessage needs the
  // window on the stack, because it takes its width from there.
  v->window_open_ = true;
  v->ShowMessage("Reading ...", false);

  v->file_ = LineFile::Open(name, buffer_size);
  if (!v->file_) {
    v->ShowMessage("Big Problem ???? .. Any Key", true);
    v->KeySource();
    // v is destroyed on return, and its destructor calls Done, which would otherwise close the
    // window.
    v->window_open_ = false;  // the window stays; the caller ends the program
    return nullptr;
  }
  if (v->ReportFileError()) {
    v->Done();
    return v;
  }
  // The cast is needed because TextViewer's own Init hides the one in the base class.
  static_cast<TextScroller&>(*v).Init(text_area, colors.text, v->file_->LineCount());
  v->ready_ = true;
  return v;
}

TextViewer::~TextViewer() { Done(); }

// Runs twice in a normal session, from ViewFile and again from the destructor. Clearing
// window_open_ keeps the second call from closing a window that belongs to someone else.
void TextViewer::Done() {
  if (window_open_) ctx().ui.windows.CloseWindowPlain();
  window_open_ = false;
  if (file_) file_->Close();
}

std::string TextViewer::GetLine(std::int32_t n) {
  file_->FetchLine(n);
  if (file_->Status() != 0) {
    // A status left set would block later sequential fetches, so one failed line, or a row past
    // the end of the file, shows as blank and the next can still be read.
    file_->ResetStatus();
    return "";
  }
  const std::string& text = file_->LineText();
  // A UTF-8 file shows its characters, one cell each; the hex display shows
  // the bytes of any file.
  if (file_->Utf8() && !HexMode) {
    const std::string s = Utf8Cells(text);
    return StripMode ? StripText(s) : s;
  }
  std::string s = text.size() > kMaxLine ? text.substr(0, kMaxLine) : text;
  // Bells go before the tabs are expanded, so that they do not count as columns. Hex display
  // returns before StripMode is looked at; stripping would also remove its bars, which are
  // character 179.
  s.erase(std::remove(s.begin(), s.end(), kBell), s.end());
  s = ExpandTabs(s);
  if (HexMode) return HexForm(s, ui::ScreenColumns(con()));
  if (StripMode) return StripText(s);
  return s;
}

void TextViewer::DrawStatus() {
  platform::Console& c = con();
  const auto tilde = [&](int col, const std::string& text) {
    ui::WriteTilde(c, {StatusRow, col}, Colors.key, Colors.status, text);
  };
  // The two tildes only switch colour and take no cell, so the width is X2 + 2 to fill X2 cells.
  tilde(StatusCol, support::PadRight(" ~PgDn,PgUp,Home,End,\x18,\x19,\x1b,\x1a~", X2 + 2));
  // Each label stands at its own column unless the text before it reaches
  // there (a line number of six digits or more): then it starts one blank
  // after that text, and the labels after it follow on.
  const std::string labels[] = {
      "~Line : ~" + std::to_string(TopLine),
      "~Col : ~" + std::to_string(LeftCol),
      "~Strip[~" + std::string(ui::BoolText(StripMode ? 1 : 0, ui::BoolWords::OnOff)) + "~]~",
      "~Print[~" + std::string(ui::BoolText(PrintMode ? 1 : 0, ui::BoolWords::OnOff)) + "~]~",
  };
  const int offsets[] = {30, 43, 54, 66};
  int free_col = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string& label = labels[i];
    const int col = std::max(StatusCol + offsets[i], free_col);
    tilde(col, label);
    const auto width = static_cast<int>(
        label.size() - static_cast<std::size_t>(std::count(label.begin(), label.end(), '~')));
    // With StatusCol 1 the line label starts at column 31. Five digits make it 12 cells wide, so
    // free_col is 44, exactly where the next label stands; a sixth digit pushes that label to 45.
    free_col = col + width + 1;
  }
}

void TextViewer::ShowHelp() {
  ui::WindowStack& windows = ctx().ui.windows;
  windows.OpenWindow(ui::Rect::Sized({2, 20}, 22, 40), Colors.fill, Colors.text, 3,
                     ui::ShadowType::Left, ui::CloseEffect::None);
  windows.WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, Colors.title, " VIEW : HELP ");
  windows.WriteEdge(ui::EdgeRow::Bottom, ui::EdgeAlign::Left,
                    static_cast<std::uint8_t>(Colors.key | con().BlinkBit()),
                    " Any Key Continues ");
  {
    HelpList help(ctx());
    help.Init(ui::Rect{4, 22, 22, 58}, Colors.text, static_cast<std::int32_t>(kHelpLines.size()));
    help.Redraw();
    KeySource();
    ui::FlushKeys(con());
    windows.CloseWindowPlain();
  }
  Redraw();
}

// The text lives in the shared context, so the next prompt is handed the last entry again. Any end
// key but Enter gives an empty string, which makes Run drop the current search.
std::string TextViewer::Prompt(const std::string& label) {
  const std::uint8_t end =
      ui::PromptLine(ctx().ui, ctx().prompt_text, " ENTER VALUE ", label + " ", Colors.text,
                     Colors.status, Colors.key, ui::CharClass::Any, 1);
  return end == ui::kKeyEnter ? ctx().prompt_text : std::string();
}

void TextViewer::ShowMessage(const std::string& text, bool beep) {
  const std::string t = text.substr(0, kMaxMessage);
  if (beep) ui::Click(con());
  if (Borderless) ui::WriteAt(con(), {StatusRow, 1}, Colors.key, "> ");
  ui::WriteAt(con(), {StatusRow, 3}, Colors.key,
              support::PadRight(t, ctx().ui.windows.Top().box.Width() - 2));
}

bool TextViewer::ReportFileError() {
  const int status = file_->Status();
  // End of file is no error here: the scan at opening stops with that status once it has read the
  // whole file.
  if (status == 0 || status == kLineEof) return false;
  file_error_ = file_->ErrorText();
  ShowMessage(file_error_ + " .. any Key", true);
  KeySource();
  return true;
}

// Looks at the first 20 lines at most and needs Count, so Init must have succeeded. With StripMode
// on nothing would be found, as GetLine would have removed the ESC.
bool TextViewer::HasAnsi() {
  const std::int32_t last = std::min<std::int32_t>(20, Count);
  for (std::int32_t i = 1; i <= last; ++i) {
    if (GetLine(i).find("\x1b[") != std::string::npos) return true;
  }
  return false;
}

void TextViewer::GotoLine(std::int32_t n) {
  if (n <= Count) {
    SetTop(n);
  } else {
    ShowMessage("Attempted to GotoLine past End Of File.", true);
  }
}

void TextViewer::AnsiView() {
  platform::Console& c = con();
  ui::ScreenSave save;
  ui::SaveScreen(c, save);
  ClearArea();
  ui::WriteAt(c, {StatusRow, StatusCol}, Colors.key, std::string(80, ' '));
  ui::WriteTilde(c, {StatusRow, StatusCol}, Colors.key, Colors.status,
                 "            ~+~ Speed Up    ~-~ Slow Down    ~Anykey~ - Pause    ~ESC~ - Stop");
  // Speed changes apply to this playback only; AnsiDelay keeps its value. Starting from 50, one
  // minus gives 100 ms per line, while one plus gives 0, the lower limit.
  int d = AnsiDelay;
  c.SetTextWindow(ui::Rect{Y1, X1, Y2, X2});
  c.current_attr = Colors.text;
  AnsiWriter out(c);  // standard output with the sequences carried out
  for (std::int32_t i = 1; i <= Count; ++i) {
    const std::string s = GetLine(i);
    if (support::ContainsNoCase("@WAIT@", s)) {
      out.Write(".. any key continues ..\r\n");
      KeySource();
      ui::FlushKeys(c);
    }
    out.Write(s);
    out.Write("\r\n");
    platform::KeyWord k = 0;
    // Keys are polled once per line without waiting, so Esc takes effect after the current line
    // has been written.
    if (ui::TryReadKey(c, k)) {
      if (k == kEscWord) break;
      if (std::find(std::begin(kMinusWords), std::end(kMinusWords), k) != std::end(kMinusWords)) {
        d += 50;
      } else if (std::find(std::begin(kPlusWords), std::end(kPlusWords), k) !=
                 std::end(kPlusWords)) {
        d = std::max(0, d - 50);
      } else {
        KeySource();  // any other key pauses
        ui::FlushKeys(c);
      }
    }
    ui::DelayMs(c, d);
  }
  last_ansi_pause_ = d;
  ui::WriteAt(c, {StatusRow, StatusCol}, Colors.key,
              support::PadRight(" ... Any key Continues ..", 80));
  KeySource();
  ui::RestoreScreen(c, save);
  // Playback changed the console's text window and attribute, so the settings of the top window
  // are applied again.
  ctx().ui.windows.ApplyWindow(ctx().ui.windows.Top());
}

// --- entry ---

std::string ViewFile(ViewerContext& ctx, const std::string& name, const std::string& title,
                     const ViewerColors& colors, bool borderless) {
  platform::Console& con = ctx.ui.con;
  ui::ScreenSave save;
  ui::SaveScreen(con, save);
  const std::uint8_t old_attr = con.current_attr;
  con.current_attr = colors.text;
  const std::string upper = support::ToUpperText(name);
  const std::string shown = support::IsBlank(title) ? upper : title;
  con.SetTextWindow(ui::Rect{1, 1, ui::ScreenRows(con), ui::ScreenColumns(con)});
  std::unique_ptr<TextViewer> viewer = TextViewer::Init(
      ctx, upper, shown, 8192, ui::Rect{1, 1, ui::ScreenRows(con), ui::ScreenColumns(con)}, colors,
      borderless);
  if (!viewer) {
    con.WriteStdout("Not enough memory.\r\n");
    throw env::ProgramExit{1, "Not enough memory."};
  }
  std::string error;
  if (!viewer->Ready()) error = viewer->FileError();
  if (viewer->Ready()) {
    if (viewer->HasAnsi()) viewer->AnsiView();
    viewer->GoHome();
    for (;;) {
      // Run also returns for keys that mean nothing to it; those just start it again at the same
      // position.
      const std::uint8_t key = viewer->Run();
      if (key == ui::kKeyEsc || key == kQuitKey || key == kQuitKeyUpper) break;
    }
    viewer->Done();
  }
  // The viewer has to go before the screen is restored, because closing its window afterwards
  // would disturb the restored picture. The error text was copied out above for the same reason:
  // it is still needed after the viewer is gone.
  viewer.reset();
  ui::RestoreScreen(con, save);
  con.current_attr = old_attr;
  return error;
}

void ViewReleaseNotes(ViewerContext& ctx) {
  // The returned error text can be ignored, since ReportFileError has already shown it and waited
  // for a key.
  ViewFile(ctx, kReleaseNotesFile, "", ViewerColors{}, true);
}

}  // namespace tavo::viewer
