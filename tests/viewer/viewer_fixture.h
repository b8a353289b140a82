// A headless screen with the user interface and the viewer context over it,
// and a printer port that keeps what it was sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/printer.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "viewer/text_scroller.h"

namespace tavo::viewer::testing {

class CapturePort : public platform::PrinterService {
 public:
  std::uint8_t PrintChar(int, std::uint8_t ch) override {
    printed.push_back(static_cast<char>(ch));
    return 0x90;
  }
  std::string printed;
};

// A headless backend that keeps every screen it was shown, so that a test can
// look at what stood on the screen while the program waited for a key.
class RecordingBackend : public platform::HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void Present(const std::vector<platform::Cell>& cells, platform::Pos cursor, std::uint16_t shape,
               bool blink) override {
    HeadlessBackend::Present(cells, cursor, shape, blink);
    if (frames.empty() || frames.back() != cells) frames.push_back(cells);
  }
  // The text of row r (1-based) of a frame.
  static std::string Row(const std::vector<platform::Cell>& frame, int r, int from = 1,
                         int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c)
      s.push_back(static_cast<char>(frame[static_cast<std::size_t>((r - 1) * 80 + c - 1)].ch));
    return s;
  }
  // The first frame whose row r holds `text`, or null.
  const std::vector<platform::Cell>* FrameWith(int r, const std::string& text) const {
    for (const auto& f : frames) {
      if (Row(f, r).find(text) != std::string::npos) return &f;
    }
    return nullptr;
  }
  std::vector<std::vector<platform::Cell>> frames;
};

class ViewerFixture : public ::testing::Test {
 protected:
  ViewerFixture()
      : backend_(new RecordingBackend(25)),
        con_(std::unique_ptr<platform::ConsoleBackend>(backend_)),
        ui_(con_),
        printer_(port_),
        ctx_(ui_, &printer_) {}

  // The text of screen row r, columns from..to.
  std::string ScreenText(int r, int from = 1, int to = 80) const {
    std::string s;
    for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(con_.At({r, c}).ch));
    return s;
  }
  void Keys(const std::vector<std::uint8_t>& codes) {
    std::vector<platform::KeyWord> words;
    for (auto c : codes) words.push_back(ui::KeyWordFor(c));
    backend_->PushKeys(words);
  }
  void KeyWords(const std::vector<platform::KeyWord>& words) { backend_->PushKeys(words); }
  void Pause(int polls) { backend_->PushPause(polls); }

  RecordingBackend* backend_;  // owned by the console
  platform::Console con_;
  ui::Ui ui_;
  CapturePort port_;
  platform::PrinterDevice printer_;
  ViewerContext ctx_;
};

}  // namespace tavo::viewer::testing
