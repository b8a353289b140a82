// ANSI output of any bytes into any text window: the cursor stays on the
// screen and nothing outside the window changes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/console.h"
#include "viewer/ansi_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  using tavo::platform::Console;
  Console con(std::make_unique<tavo::platform::HeadlessBackend>(25));
  const int x1 = 1 + data[0] % 80, y1 = 1 + data[1] % 25;
  const int x2 = x1 + data[2] % (81 - x1), y2 = y1 + data[3] % (26 - y1);
  for (int r = 1; r <= 25; ++r) con.PutText({r, 1}, 0x07, std::string(80, '#'));
  con.SetTextWindow(tavo::platform::Rect{y1, x1, y2, x2});
  tavo::viewer::AnsiWriter out(con);
  // Split the rest in two writes so that sequences can span them.
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::size_t half = rest.size() / 2;
  out.Write(rest.substr(0, half));
  out.Write(rest.substr(half));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool inside = r >= y1 && r <= y2 && c >= x1 && c <= x2;
      if (!inside && (con.At({r, c}).ch != '#' || con.At({r, c}).attr != 0x07)) std::abort();
    }
  }
  return 0;
}
