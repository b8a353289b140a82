/*
 * Checks fed bytes for well-formed UTF-8 and turns single lines into code page 437 cells. The
 * checker keeps its place within a sequence between calls, so pieces may split anywhere but must
 * come in stream order; after one bad byte it stays invalid. The conversion keeps no state and
 * accepts malformed lines.
 */
#include "viewer/utf8_text.h"

#include <cstring>

#include "platform/cp437.h"

namespace tavo::viewer {

namespace {

constexpr std::size_t kMaxCells = 255;
constexpr char32_t kByteOrderMark = 0xFEFF;

bool TakesNoCell(char32_t cp) { return cp == kByteOrderMark || (cp >= 0x0300 && cp <= 0x036F); }

}  // namespace

void Utf8Check::Feed(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (valid_ && i < size) {
    if (need_ == 0) {
      // Plain ASCII eight bytes at a time.
      while (size - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // Some byte here is not ASCII; the byte path below steps up to it.
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
      if (i >= size) break;
      const std::uint8_t b = data[i++];
      if (b < 0x80) continue;
      multi_byte_ = true;
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) low_ = 0xA0;   // no overlong forms
        if (b == 0xED) high_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;  // nothing above U+10FFFF
      } else {
        valid_ = false;
      }
      continue;
    }
    const std::uint8_t b = data[i++];
    if (b < low_ || b > high_) {
      valid_ = false;
      break;
    }
    // A narrowed range binds only the first continuation byte: in E0 A0 80 the last byte is
    // checked against 80-BF again.
    low_ = 0x80;
    high_ = 0xBF;
    --need_;
  }
}

std::string Utf8Cells(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size() && out.size() < kMaxCells) {
    const auto b = static_cast<std::uint8_t>(line[i]);
    if (b < 0x80) {
      ++i;
      if (b == 7) continue;
      if (b == 9) {
        // At least one space, even on a stop: 3 cells grow to 8, and 8 to 16.
        do {
          out.push_back(' ');
        } while (out.size() % 8 != 0);
        continue;
      }
      out.push_back(static_cast<char>(b));
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = platform::DecodeUtf8(line.substr(i), cp);
    if (length == 0) {  // a sequence the line's cut left open, or a stray byte
      out.push_back('?');
      // Continuation bytes that follow are skipped too, so a broken sequence gives one "?", not
      // one per byte.
      ++i;
      while (i < line.size() && (static_cast<std::uint8_t>(line[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    i += length;
    if (TakesNoCell(cp)) continue;
    const int ch = platform::UnicodeToCp437(cp);
    out.push_back(ch < 0 ? '?' : static_cast<char>(ch));
  }
  // A tab can overshoot the loop's limit: from 250 cells it fills up to 256.
  if (out.size() > kMaxCells) out.resize(kMaxCells);
  return out;
}

}  // namespace tavo::viewer
