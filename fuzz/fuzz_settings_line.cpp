// Settings lines from outside: any bytes, split into lines, applied one by one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "env/color_set.h"
#include "env/settings.h"

// Feeds the input to one Settings object line by line. It traps when a split key or value exceeds
// 255 characters or when, after the last line, a setting is out of bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo::env::CurrentColors colors;
  tavo::env::Settings settings(colors);
  std::string line;
  // The index runs one past the data, so a last line without a newline is applied too; empty input
  // applies one empty line.
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      std::string key, value;
      tavo::env::SplitSettingsLine(line, key, value);
      if (key.size() > 255 || value.size() > 255) __builtin_trap();
      settings.ApplyLine(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (settings.text_ext.size() > 8 || settings.printer.size() > 4 || settings.sort_order > 3 ||
      settings.tavo_dir.size() > 79 || settings.extract_dir.size() > 79) {
    __builtin_trap();
  }
  settings.WrittenLines();
  return 0;
}
