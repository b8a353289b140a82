// Small pure operations on the system's strings: bytes in code page 437, at
// most 255 of them (longer results are cut at 255), positions counted from 1.
// "Space" is character 32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavo::support {

inline constexpr std::size_t kMaxText = 255;

// --- case and comparison -------------------------------------------------

// Upper case by the code page 437 table: a-z, and the accented letters to
// their capitals or to the plain letter where code page 437 has no capital.
std::uint8_t ToUpperChar(std::uint8_t c);
// Lower case by the code page 437 table.
std::uint8_t ToLowerChar(std::uint8_t c);
// ToUpperChar of every byte, for loops that fold many bytes.
const std::array<std::uint8_t, 256>& UpperCaseTable();
std::string ToUpperText(std::string_view s);
// True when ToUpperText(sub) occurs in ToUpperText(s); false for an empty sub.
bool ContainsNoCase(std::string_view sub, std::string_view s);
// Compares with only a-z folded to A-Z: 0 when a is the smaller, 1 when they
// are equal, 2 when a is the greater (a shorter string that agrees is smaller).
int CompareNoCase(std::string_view a, std::string_view b);

// --- trimming, filling, centring -----------------------------------------

std::string FillString(char ch, int n);
bool IsBlank(std::string_view s);
// A string of spaces only becomes one space; the empty string stays empty.
std::string TrimLeft(std::string_view s);
// A string of spaces only becomes empty.
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
// Spaces after s up to length n; a longer s is cut to n.
std::string PadRight(std::string_view s, int n);
// Spaces before s up to length n; a longer s is cut to its first n characters.
std::string PadLeft(std::string_view s, int n);
// Trim(s) centred in n: (n - length) div 2 spaces left, the rest right.
std::string Center(std::string_view s, int n);
std::string DefaultIfBlank(std::string_view s, std::string_view d);
// ch after s up to length n; a longer s is returned whole.
std::string PadWith(std::string_view s, char ch, int n);
std::string PadTo(std::string_view s, int n);
// PadRight(s, n) with every space turned into "0".
std::string ZeroFill(std::string_view s, int n);

// --- removing, replacing, splitting --------------------------------------

// A set of the 256 characters: bit c mod 8 of byte c div 8 for character c.
struct CharSet {
  std::array<std::uint8_t, 32> bits{};

  static CharSet Of(std::string_view chars) {
    CharSet set;
    for (char c : chars) set.Add(static_cast<std::uint8_t>(c));
    return set;
  }
  void Add(std::uint8_t c) {
    bits[c / 8] = static_cast<std::uint8_t>(bits[c / 8] | (1u << (c % 8)));
  }
  bool Has(std::uint8_t c) const { return (bits[c / 8] & (1u << (c % 8))) != 0; }
};

std::string RemoveChar(std::string_view s, char c);
void ReplaceChar(std::string& s, char old_char, char new_char);
void RemoveChars(std::string& s, const CharSet& set);
// The text before the first c; s loses it and the c. Without a c the head is
// the whole of s and s becomes empty.
std::string SplitAt(std::string& s, char c);

// --- numbers --------------------------------------------------------------

// Decimal v right-aligned in `width` (never cut). With zero_fill the spaces
// among the first `width` characters become "0" (-5 in 4 gives "00-5");
// without it the leading spaces are removed.
std::string NumberText(std::int32_t v, int width, bool zero_fill);
std::string LongText(std::int32_t v);
// Fixed point with `decimals` digits after the point, right-aligned in width.
std::string RealText(double r, int width, int decimals);
// The last n (1 to 8) of the eight upper-case hex digits of v.
std::string HexDigits(std::uint32_t v, int n);
// A signed decimal 16-bit number; b gets its low 8 bits (300 gives 44). On a
// syntax error or overflow b = 0 and the result is false.
bool StrToByte(std::string_view s, std::uint8_t& b);
bool StrToInt(std::string_view s, std::int16_t& n);

// --- input masks ------------------------------------------------------------

// With a "," in mask: thousands separators from the right (values of up to 3
// characters unchanged). Otherwise mask's length: each of "!#*@" takes the next
// character of value (a space when used up), other mask characters are copied.
std::string MaskFormat(std::string_view value, std::string_view mask);

// --- file names and buffers ---------------------------------------------------

// Characters that end a directory part: NUL, ":" and "\".
bool IsPathSeparator(char c);
// position = position of the last "." (0 when none); found when there is one
// and no "\" follows it within the 64 characters after it.
bool ExtensionDot(std::string_view name, int& position);
std::string WithDefaultExt(std::string_view name, std::string_view ext);
std::string WithExt(std::string_view name, std::string_view ext);
// The characters after the last path separator (at most 64); the whole path
// when there is none.
std::string PathTail(std::string_view path);
// C:\DIR\FILE.EXT gives C:\DIR, C:\FILE gives C:\, C:FILE gives C:, \FILE
// gives \, FILE gives "".
std::string PathHead(std::string_view path);
// A "\" after dir unless it is empty or ends in ":" or "\".
std::string AddBackslash(std::string_view dir);

// A copy of s on the heap, or none when the largest free block is smaller
// than length + 1 bytes.
using HeapText = std::unique_ptr<std::string>;
HeapText HeapString(std::string_view s);
void FreeHeapString(HeapText& block);

// The 0-based offset of the first occurrence of pattern in buffer, compared
// exactly; -1 when pat_len is 0, bufLen < pat_len, or there is none.
int FindBytes(const void* buffer, std::size_t buf_len, const void* pattern, std::size_t pat_len);

}  // namespace tavo::support
