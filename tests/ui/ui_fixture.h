// A headless screen with the user interface wired on it, and key scripts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include "common/screen_dump.h"
#include "platform/console.h"
#include "ui/ui.h"

namespace tavo::ui {

struct UiRig {
  platform::HeadlessBackend* backend = new platform::HeadlessBackend();
  platform::Console con{std::unique_ptr<platform::ConsoleBackend>(backend)};
  Ui ui{con};

  // Keys by KeyCode (below 128 a character, else an extended key).
  void Keys(std::initializer_list<int> codes) {
    for (int c : codes) backend->PushKeys({KeyWordFor(static_cast<std::uint8_t>(c))});
  }
  void Type(std::string_view text) {
    for (char c : text) backend->PushKeys({CharKey(static_cast<std::uint8_t>(c))});
  }
  ::testing::AssertionResult Matches(const std::string& name) {
    return testing::ScreenMatchesFile(con, testing::ExpectedScreenPath("ui", name));
  }
  std::string Text(int row, int col, int len) { return testing::ScreenText(con, row, col, len); }
};

struct UiFixture : ::testing::Test, UiRig {};

}  // namespace tavo::ui
