// The engine of the text viewer: a rectangle of the screen that shows a
// numbered sequence of lines from a top line and a left column, and the
// command loop that moves through them.
//
// The scroller knows nothing about where its lines come from: a concrete type
// supplies them through GetLine. Every call the engine makes to one of its
// replaceable operations (Run calling DrawStatus, DrawLine calling GetLine,
// ...) is a virtual call, so the concrete type's version runs. Drawn lines can be echoed to the
// printer; keys come from a replaceable key source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/printer.h"
#include "ui/ui.h"

namespace tavo::viewer {

// What the viewers of one program share: the user interface, the printer
// device (none: printing echoes nothing), the pause between two steps of
// automatic scrolling, which keeps its last value from one viewer and one
// auto-scroll to the next, and the text last entered at the viewer's prompt.
struct ViewerContext {
  explicit ViewerContext(ui::Ui& ui_state, platform::PrinterDevice* printer_device = nullptr)
      : ui(ui_state), printer(printer_device) {}
  ui::Ui& ui;
  platform::PrinterDevice* printer;
  std::uint16_t ScrollDelay = 750;  // milliseconds
  std::string prompt_text;
};

// A source of KeyCodes that waits for a key.
using KeySourceFn = std::function<std::uint8_t()>;

// Case-insensitive substring test: `pattern` is upper-cased and not empty.
// Candidates start where the line holds pattern's first character or the
// character 32 above it (its lower-case form for A to Z).
bool MatchNoCase(const std::string& pattern, const std::string& line);

// The message for a printer that did not take a line, from its status byte
// (bit 4 clear): "Printer LPT1 : I/O error (status 08h) .. any Key".
std::string PrinterErrorText(const std::string& device, int status);

class TextScroller {
 public:
  explicit TextScroller(ViewerContext& ctx);
  virtual ~TextScroller() = default;
  TextScroller(const TextScroller&) = delete;
  TextScroller& operator=(const TextScroller&) = delete;

  // Sets the text area (absolute, inclusive) and the line count; the view
  // starts at line 1, column 1, all modes off. Draws nothing.
  void Init(const ui::Rect& area, std::uint8_t attr, std::int32_t count);

  // --- replaceable operations ---
  virtual std::string GetLine(std::int32_t n) = 0;
  virtual void DrawStatus() {}
  virtual void ShowHelp() {}
  virtual std::string Prompt(const std::string& label) { return ""; }
  virtual void ShowMessage(const std::string& text, bool beep) {}
  virtual void AnsiView() {}

  // The command loop: acts on keys until one that is no command, which it
  // returns as read.
  std::uint8_t Run();
  void FindNext();

  // --- drawing ---
  // Draws row `row` (1 = the area's first row) and, while printing is on,
  // echoes its line to the printer unless that line or one after it was
  // echoed already. A printer that does not take it turns printing off; the
  // next turn of Run shows why.
  void DrawLine(int row);
  void Redraw();
  void ClearArea();

  // --- movement ---
  void LineDown();
  void LineUp();
  void PageDown();
  void PageUp();
  void GoHome();
  void GoEnd();
  void ScrollLeft(int n);
  void ScrollRight(int n);
  void SetTop(std::int32_t n);
  void AutoScroll();

  // --- state ---
  int X1 = 1, Y1 = 1, X2 = 1, Y2 = 1;
  int Rows = 1, Cols = 1;
  std::int32_t TopLine = 1;
  std::int32_t Count = 0;
  int LeftCol = 1;
  // The last line echoed to the printer since printing went on.
  std::int32_t PrintedTo = 0;
  std::uint8_t LineAttr = 0x07;
  bool HexMode = false;
  bool StripMode = false;
  bool PrintMode = false;
  std::string SearchText;  // at most 80 characters
  bool CaseSensitive = false;
  KeySourceFn KeySource;

 protected:
  platform::Console& con() { return ctx_.ui.con; }
  ViewerContext& ctx() { return ctx_; }
  // A form feed line to the printer.
  void PrintFormFeed();
  // Moves the area's rows up (lines > 0) or down by one; the freed row is
  // blank in LineAttr.
  void ScrollArea(int lines);
  // Shows why the printer failed (when it did since the last call) and
  // waits for a key.
  void ReportPrinterError();

 private:
  ViewerContext& ctx_;
  int print_error_ = 0;  // the status of a line the printer did not take
};

}  // namespace tavo::viewer
