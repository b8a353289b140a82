// The file viewer: a text file shown full-screen, with paging, scrolling,
// search, hex and strip display, printing and an ANSI display that plays the
// file through the ANSI-interpreting standard output.
//
// ViewFile is the one entry: the installer calls it at the end of an update
// for the release notes, `tvo view` for any file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "viewer/line_file.h"
#include "viewer/text_scroller.h"

namespace tavo::viewer {

// The colours of a viewer; by default those of the release notes at the end
// of an update.
struct ViewerColors {
  std::uint8_t text = 15;    // text rows; frame of the help window
  std::uint8_t fill = 7;     // fill of the viewer window and of the help window
  std::uint8_t title = 14;   // window titles
  std::uint8_t key = 14;     // status text between tildes, messages, the help window's label
  std::uint8_t status = 15;  // status text outside tildes
};

// Lines as the viewer presents them.
// Tabs to the next position of the form 8m + 1; the result cut at 255.
std::string ExpandTabs(const std::string& s);
// The hex form: s padded or cut to `columns`, then in groups of 16 characters
// each group, a 179, its characters as hex digit pairs and another 179; cut
// at 255.
std::string HexForm(const std::string& s, int columns);
// s without the characters 0-8, 11, 12, 14-31 and 127-255.
std::string StripText(const std::string& s);

// The viewer's help text, 19 lines; empty beyond.
class HelpList : public TextScroller {
 public:
  using TextScroller::TextScroller;
  std::string GetLine(std::int32_t n) override;
};

class TextViewer : public TextScroller {
 public:
  // Opens the viewer's window over the rectangle (its last row is kept above
  // the screen's last, which becomes the status line), then the file.
  // Nothing results when no line file can be made (memory short, file too
  // large); the window then stays open. When the file cannot be opened or
  // read the error is reported, window and file are closed, and the viewer
  // that results is not Ready().
  static std::unique_ptr<TextViewer> Init(ViewerContext& ctx, const std::string& name,
                                          const std::string& title, int buffer_size, ui::Rect area,
                                          const ViewerColors& colors, bool borderless);
  ~TextViewer() override;

  // Closes the viewer's window and its file (once).
  void Done();
  bool Ready() const { return ready_; }

  std::string GetLine(std::int32_t n) override;
  void DrawStatus() override;
  void ShowHelp() override;
  std::string Prompt(const std::string& label) override;
  void ShowMessage(const std::string& text, bool beep) override;
  void AnsiView() override;
  void GotoLine(std::int32_t n);

  // Reports a file status other than 0 and end-of-file: message, beep, key.
  bool ReportFileError();
  // The text of the last file error reported.
  const std::string& FileError() const { return file_error_; }
  // Whether one of the first 20 lines holds ESC "[".
  bool HasAnsi();

  LineFile& File() { return *file_; }

  int StatusRow = 25;
  int StatusCol = 1;
  ViewerColors Colors;
  std::uint16_t AnsiDelay = 50;  // starting pause between two lines of the ANSI display
  bool Borderless = true;

  // The pause the last ANSI display ended with (its working copy of AnsiDelay).
  int LastAnsiPause() const { return last_ansi_pause_; }

 private:
  explicit TextViewer(ViewerContext& ctx) : TextScroller(ctx) {}

  std::unique_ptr<LineFile> file_;
  bool window_open_ = false;
  bool ready_ = false;
  int last_ansi_pause_ = 0;
  std::string file_error_;
};

// Shows a file until Esc (or Q): the screen is saved and restored around it.
// With a blank title the upper-cased name is the title; the file is opened
// under the upper-cased name. Gives "" after the file was shown, or the error
// text shown when it could not be opened or read. When no viewer can be made,
// "Not enough memory." goes to the standard output and the program ends with
// exit code 1 (ProgramExit).
std::string ViewFile(ViewerContext& ctx, const std::string& name, const std::string& title,
                     const ViewerColors& colors, bool borderless);

// The release notes at the end of an update: "NEWFOR.311", the default
// colours, no frame.
inline constexpr const char* kReleaseNotesFile = "NEWFOR.311";
void ViewReleaseNotes(ViewerContext& ctx);

}  // namespace tavo::viewer
