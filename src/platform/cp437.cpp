#include "platform/cp437.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <utility>

namespace tavo::platform {
namespace {

// clang-format off
constexpr std::array<char16_t, 256> kGlyphs = {
    // 00h-1Fh: the pictures the PC shows for control codes.
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 20h-7Fh: ASCII, with the house at 7Fh.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 80h-AFh: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // B0h-DFh: shades, box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0h-FFh: Greek letters and mathematics.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Stand-ins for terminals without the glyphs, 80h-FFh.
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--24!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h
    "aBgpSsmtfTOd8pen"   // E0h
    "=+><||/~o.. n2# ";  // F0h

// Stand-ins for the control-range pictures, 00h-1Fh.
constexpr std::string_view kAsciiLow = " @@****o#o#mfdd*><|!PS_|^v><L-^v";
// Cp437ToAscii indexes both strings without a bounds check, so a character lost in an edit has to
// stop the build here.
static_assert(kAsciiHigh.size() == 128 && kAsciiLow.size() == 32);

using ReverseTable = std::array<std::pair<char16_t, std::uint8_t>, 256>;

constexpr ReverseTable MakeReverse() {
  ReverseTable table{};
  for (int i = 0; i < 256; ++i) table[i] = {kGlyphs[i], static_cast<std::uint8_t>(i)};
  // Pairs compare by code point first, which is the order the binary search in UnicodeToCp437
  // needs.
  std::sort(table.begin(), table.end());
  return table;
}

constexpr ReverseTable kReverse = MakeReverse();

// Writes at most three bytes, so `cp` must not exceed FFFFh; the char16_t glyph table guarantees
// that for its entries. U+2502, the glyph of B3h, becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t ch) { return kGlyphs[ch]; }

int UnicodeToCp437(char32_t cp) {
  // 7Fh is left out because that slot holds U+2302; U+007F itself goes on to the search and finds
  // no entry.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  // Without this test the cast below would cut the value: U+12502 would become 2502h and pass for
  // a box line.
  if (cp > 0xFFFF) return -1;
  // Byte 0 is the smallest second member, so the search cannot step past an entry with this code
  // point. When there is none it stops at the next larger one, hence the comparison that follows.
  const auto it = std::lower_bound(kReverse.begin(), kReverse.end(),
                                   std::pair<char16_t, std::uint8_t>{static_cast<char16_t>(cp), 0});
  if (it == kReverse.end() || it->first != cp) return -1;
  return it->second;
}

char Cp437ToAscii(std::uint8_t ch) {
  if (ch < 0x20) return kAsciiLow[ch];
  if (ch < 0x7F) return static_cast<char>(ch);
  if (ch == 0x7F) return '^';
  // The table starts at 80h: B3h reads index 33h, the "|" in the B0h row.
  return kAsciiHigh[ch - 0x80];
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // Three bytes are the most a glyph from the table takes in UTF-8.
  out.reserve(text.size() * 3);
  for (char c : text) {
    const char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(c));
    AppendUtf8(out, cp == 0 ? U' ' : cp);
  }
  return out;
}

std::string HostNameInCp437(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(name.substr(i), cp);
    // Lengths 0 and 1 share one path: a single byte is copied and the loop moves on by one, so it
    // advances on bad input too, and the byte after a broken lead is looked at afresh.
    if (length <= 1) {  // plain ASCII, or a byte that starts no UTF-8 sequence
      out.push_back(name[i]);
      ++i;
      continue;
    }
    const int ch = UnicodeToCp437(cp);
    out.push_back(ch < 0 ? '?' : static_cast<char>(ch));
    i += length;
  }
  return out;
}

std::string Cp437ToHostName(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    // Control codes pass through as they are here, whereas Cp437ToUtf8 would turn them into their
    // picture glyphs.
    if (ch < 0x80) {
      out.push_back(c);
    } else {
      out += Cp437ToUtf8(std::string_view(&c, 1));
    }
  }
  return out;
}

// `cp` may hold a partial value when 0 is returned, so callers must look at the length first.
std::size_t DecodeUtf8(std::string_view text, char32_t& cp) {
  if (text.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    // The lead byte gives the length, the top bits of the value and the smallest code point that
    // needs this length. C3 A9 starts with 3, then 3 * 64 + 29h gives E9h.
    length = 2, cp = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, cp = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, cp = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Tested before the loop, so that a sequence cut off at the end of the text is not read past it.
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<std::uint8_t>(text[k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // `least` catches overlong forms: C0 80 decodes to 0, below 80h, and is refused.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool Utf8ToCp437(std::string_view utf8, std::string& out, std::string& refused) {
  // Both results are cleared before the input is read, so `utf8` must not be a view into either
  // string.
  out.clear();
  refused.clear();
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(utf8.substr(i), cp);
    if (length == 0) {
      // No sequence could be decoded here, so only the one byte is reported; a valid character
      // without a code page 437 form is reported with all its bytes below.
      refused = utf8.substr(i, 1);
      return false;
    }
    // 00h has no glyph of its own to come back from; the blank it is drawn
    // as is 20h.
    const int ch = cp == 0 ? -1 : UnicodeToCp437(cp);
    if (ch < 0) {
      refused = utf8.substr(i, length);
      return false;
    }
    out += static_cast<char>(ch);
    i += length;
  }
  return true;
}

bool UseHostCharacterType() {
  // Must come before nl_langinfo, which reports the codeset of the locale now in force. Only
  // LC_CTYPE is taken over, so number formats and the other categories stay as they were.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace tavo::platform
