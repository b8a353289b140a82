// The terminal types the key and screen tests run under, as users have them.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tavo::testing {

inline auto AllTerminalTypes() {
  return ::testing::Values("xterm", "xterm-256color", "screen", "screen-256color", "tmux-256color",
                           "linux", "vt100", "rxvt-unicode");
}

// A test name from a terminal type: "screen-256color" gives "screen_256color".
inline std::string TerminalTypeName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace tavo::testing
