/*
 * Checks the mapping between the 256 one-byte codes of code page 437 and Unicode, and what is
 * built on it: ASCII substitutes, UTF-8 in both directions, and host file names made fit to show.
 * The first test walks the whole table, the others pin down single glyphs and the handling of text
 * that has no code. Utf8ToCp437 stops at the first character it cannot convert, while
 * HostNameInCp437 gets through the whole name.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tavo::platform {
namespace {

TEST(Cp437, EveryCodeHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int ch = 0; ch < 256; ++ch) {
    const char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(ch));
    // A glyph used twice would leave the way back ambiguous, so uniqueness is checked before the
    // reverse mapping.
    EXPECT_TRUE(seen.insert(cp).second) << "glyph of " << ch << " used twice";
    EXPECT_EQ(UnicodeToCp437(cp), ch) << "code " << ch;
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(ch));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "code " << ch;
  }
}

TEST(Cp437, GlyphsOfTheScreenKit) {
  const struct {
    std::uint8_t ch;
    char32_t cp;
  } cases[] = {
      {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A}, {0x19, 0x2193}, {0x1A, 0x2192},
      {0x7F, 0x2302}, {0x84, 0x00E4}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB1, 0x2592},
      {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xBC, 0x255D},
      {0xDA, 0x250C}, {0xD9, 0x2518}, {0xDB, 0x2588}, {0xDC, 0x2584}, {0xDF, 0x2580},
      {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFF, 0x00A0},
      {'A', U'A'},    {'~', U'~'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.cp) << int(c.ch);
}

// The result must be wider than a byte: -1 lies outside 0 to 255 and cannot be mistaken for a
// code.
TEST(Cp437, UnknownCharactersHaveNoCode) {
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // euro sign
  EXPECT_EQ(UnicodeToCp437(0x1F600), -1);
  EXPECT_EQ(UnicodeToCp437(0x00E9), 0x82);
}

TEST(Cp437, Utf8OfAText) {
  EXPECT_EQ(Cp437ToUtf8("\xB1"
                        "A\x01"),
            "\xE2\x96\x92"
            "A\xE2\x98\xBA");
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\x84", 2)), " \xC3\xA4");
  // The substitutes keep the rough shape: a box corner becomes a plus, an upright line a bar, and
  // a letter loses its dots.
  EXPECT_EQ(Cp437ToAscii(0xC9), '+');
  EXPECT_EQ(Cp437ToAscii(0xB3), '|');
  EXPECT_EQ(Cp437ToAscii(0x84), 'a');
}

TEST(Cp437, Utf8ComesBackAsTheCodesItWasShownFor) {
  // Starts at 1 because code 0 is shown as a space, and a space comes back as 0x20.
  for (int ch = 1; ch < 256; ++ch) {
    const std::string one(1, static_cast<char>(ch));
    std::string back, refused;
    ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(one), back, refused)) << ch;
    EXPECT_EQ(back, one);
  }
  // Sound UTF-8 is refused as a whole character, broken UTF-8 by its first byte alone: the euro
  // sign gives back three bytes, but "\xc0\xaf" only "\xc0". What was converted before that point
  // stays in the output.
  const struct {
    std::string utf8;
    bool ok;
    std::string cp437;    // when ok: the codes; else what came before the refusal
    std::string refused;  // the character (or stray byte) refused
  } cases[] = {
      {"Gr\u00fc\u00dfe \u263a", true,
       "Gr\x81\xe1"
       "e \x01",
       ""},
      {"1\u20ac", false, "1", "\u20ac"},          // euro sign
      {"a\U0001F600", false, "a", "\U0001F600"},  // beyond the glyphs
      {"tab\there", false, "tab", "\t"},          // a control code has no glyph of its own
      {std::string("nul\0", 4), false, "nul", std::string(1, '\0')},
      {"\xc3", false, "", "\xc3"},          // sequence cut short
      {"\xc0\xaf", false, "", "\xc0"},      // overlong "/"
      {"\xed\xa0\x80", false, "", "\xed"},  // a surrogate
      {"x\x80", false, "x", "\x80"},        // stray continuation byte
      {"", true, "", ""},
  };
  for (const auto& c : cases) {
    std::string out, refused;
    EXPECT_EQ(Utf8ToCp437(c.utf8, out, refused), c.ok) << c.utf8;
    EXPECT_EQ(out, c.cp437) << c.utf8;
    EXPECT_EQ(refused, c.refused) << c.utf8;
  }
}

TEST(Cp437, HostNamesShowTheirCharactersInCodePage437) {
  // Nothing is reported as refused here: a valid character without a code turns into a question
  // mark, while bytes that are not UTF-8 pass through unchanged.
  const struct {
    std::string host;
    std::string shown;
  } cases[] = {
      {"/home/ann/Z\u00fcrich/Gr\u00fc\u00dfe",
       "/home/ann/Z\x81rich/Gr\x81\xe1"
       "e"},
      {"/tmp/1\u20ac", "/tmp/1?"},       // no code page 437 form
      {"/tmp/lat\xfc", "/tmp/lat\xfc"},  // not UTF-8: the byte as it is
      {"/tmp/\xc3", "/tmp/\xc3"},        // a sequence cut short
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostNameInCp437(c.host), c.shown) << c.host;
}

}  // namespace
}  // namespace tavo::platform
