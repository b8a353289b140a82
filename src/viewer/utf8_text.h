// Text files written on Linux in UTF-8: telling them from files in code page
// 437 (or any other single-byte set), and showing their characters as the
// code page 437 glyphs the screen has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::viewer {

// Checks a byte stream, fed in pieces of any size, for well-formed UTF-8
// (shortest forms only, no surrogates, nothing above U+10FFFF).
class Utf8Check {
 public:
  void Feed(const std::uint8_t* data, std::size_t size);
  // Every byte so far is UTF-8, and no sequence is left open.
  bool Valid() const { return valid_ && need_ == 0; }
  // At least one character took more than one byte.
  bool MultiByte() const { return multi_byte_; }

 private:
  bool valid_ = true;
  bool multi_byte_ = false;
  int need_ = 0;             // continuation bytes still to come
  std::uint8_t low_ = 0x80;  // range of the next continuation byte
  std::uint8_t high_ = 0xBF;
};

// A line of UTF-8 text as the viewer shows it, one screen cell per character:
// each character becomes its code page 437 glyph, "?" when there is none (or
// for a sequence cut short); a byte order mark and combining accents take no
// cell. Bells (7) are dropped and tabs expand to the next position 8m + 1, as
// for any line; the result is cut at 255 characters.
std::string Utf8Cells(std::string_view line);

}  // namespace tavo::viewer
