#include "errors/fatal_box.h"

#include "env/color_set.h"
#include "env/startup.h"
#include "errors/status_text.h"
#include "platform/status_codes.h"
#include "ui/boxes.h"
#include "ui/screen.h"
#include "ui/ui.h"

namespace tavo::errors {

std::string CheckStatusMessage(std::uint16_t code) {
  switch (code % 10000) {
    case 0: return "";
    case platform::kStatusNoMemory: return "ERROR : out of memory";
    case platform::kStatusBadFormat:
    case platform::kStatusNotPacket: return "ERROR : BAD TAVO file format";
    default: return "ERROR : TAVO file. " + StatusText(code);
  }
}

void StatusChecker::FatalBox(const std::string& text, bool stop) {
  platform::Console& con = ui_.con;
  ui::ErrorBeep(con);
  const int row = ui::MidRow(con);
  const int col = ui::MidColumn(con) - static_cast<int>(text.size()) / 2;
  ui::MessageBox(ui_, {row, col}, ui_.colors[env::kColorError], text);
  if (stop) throw env::ProgramExit{1, text};
  status_ = 0;
}

void StatusChecker::CheckStatus(std::uint16_t code) {
  if (code % 10000 == 0) return;
  FatalBox(CheckStatusMessage(code), true);
}

}  // namespace tavo::errors
