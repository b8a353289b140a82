// Line files of any bytes: the scan and every fetch stay inside the buffer,
// fetching in any order gives the texts of a sequential read, the scan
// counts the lines that reading them one by one finds, and a line shown as
// UTF-8 never takes more than 255 cells.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/line_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the buffer size, the second the order of fetches.
  const int buffer = 256 + data[0] * 4;
  const unsigned step = data[1] | 1u;
  static const std::string path = "/tmp/fuzz_line_file_" + std::to_string(::getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 2, 1, size - 2, f);
  std::fclose(f);

  auto lf = tavo::viewer::LineFile::Open(path, buffer);
  if (!lf) std::abort();  // small inputs always fit
  lf->ResetStatus();
  std::vector<std::string> lines;
  const std::size_t limit =
      lf->Utf8() ? tavo::viewer::kMaxUtf8LineLength : tavo::viewer::kMaxLineLength;
  for (std::int32_t n = 1; n <= lf->LineCount(); ++n) {
    lf->FetchLine(n);
    if (lf->Status() != 0 || lf->LineText().size() > limit) std::abort();
    if (tavo::viewer::Utf8Cells(lf->LineText()).size() > 255) std::abort();
    lines.push_back(lf->LineText());
  }
  const auto count = static_cast<std::uint32_t>(lines.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (i * step) % count + 1;
    lf->FetchLine(static_cast<std::int32_t>(n));
    if (lf->Status() != 0 || lf->LineText() != lines[n - 1]) std::abort();
  }
  // The scan counts as reading line by line does.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(buffer));
  tavo::viewer::BlockFile bf;
  bf.BlockOpen(buf.data(), buffer, path);
  bf.Rewind();
  std::int32_t by_lines = 0;
  bf.NextLine();
  while (bf.Status == 0) {
    ++by_lines;
    bf.NextLine();
  }
  if (by_lines != lf->LineCount()) std::abort();
  lf->FetchLine(lf->LineCount() + 1);
  if (lf->Status() != tavo::viewer::kLinePastEnd) std::abort();
  return 0;
}
