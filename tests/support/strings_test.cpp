/*
 * Checks the text helpers with tables of inputs and expected results: case folding in code page
 * 437, trimming and padding, number and mask formatting, file name parts and byte searches. Most
 * helpers return a new string, but some edit their argument in place, and the tests then check
 * that variable as well. Several cases fix results that are easy to change by accident, such as a
 * failed parse storing 0 or a cut at 255 characters. The heap string test changes the platform's
 * memory figure and has to put it back.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::support {
namespace {

TEST(CaseTables, UpperCaseOfCodePage437) {
  struct Case {
    int from, to;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'@', '@'}, {'[', '['}, {'`', '`'},
      {'{', '{'}, {130, 144},                                                  // e acute -> E acute
      {160, 65},                                                               // a acute -> A
      {133, 65},                                                               // a grave -> A
      {141, 73},                                                               // i grave -> I
      {164, 165},                                                              // n tilde -> N tilde
      {129, 154}, {132, 142}, {134, 143}, {135, 128}, {145, 146}, {148, 153},  // with capitals
      {131, 65},  {136, 69},  {137, 69},  {138, 69},  {139, 73},  {140, 73},
      {147, 79},  {149, 79},  {150, 85},  {151, 85},  {152, 89},  {161, 73},
      {162, 79},  {163, 85},  // accents dropped
      {166, 65},  {167, 79},  // ordinal indicators
      {128, 128}, {142, 142}, {144, 144}, {146, 146}, {153, 153}, {154, 154},
      {159, 159}, {165, 165}, {168, 168}, {224, 224}, {225, 225}, {255, 255},
      {0, 0},
  };
  // The codes are kept as int so that a failure prints the number and not a raw character.
  for (const auto& c : cases) {
    EXPECT_EQ(ToUpperChar(static_cast<std::uint8_t>(c.from)), c.to) << "from " << c.from;
  }
}

TEST(CaseTables, LowerCaseOfCodePage437) {
  struct Case {
    int from, to;
  } cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['}, {128, 135},
      {142, 132}, {143, 134}, {144, 130}, {146, 145}, {153, 148}, {154, 129},
      {165, 164}, {133, 133}, {129, 129}, {164, 164}, {166, 166}, {225, 225},
  };
  // Lowering does not undo raising: 133 goes up to a plain 'A' (65), which comes down as 'a' (97),
  // so the accent is lost. Codes that are small already, like 133, stay.
  for (const auto& c : cases) {
    EXPECT_EQ(ToLowerChar(static_cast<std::uint8_t>(c.from)), c.to) << "from " << c.from;
  }
}

TEST(CaseTables, EveryCodeOutsideTheTablesIsUnchanged) {
  for (int c = 0; c < 256; ++c) {
    // The range is wider than the set of letters that change. 142, for example, lies inside it and
    // maps to itself, which the table test above covers.
    bool letter = (c >= 'a' && c <= 'z') || (c >= 129 && c <= 167);
    if (!letter) {
      EXPECT_EQ(ToUpperChar(static_cast<std::uint8_t>(c)), c) << c;
    }
    // The two ranges differ at both ends: 128 is a capital that only lowering changes, while 166
    // and 167 are changed only by raising.
    bool capital = (c >= 'A' && c <= 'Z') || (c >= 128 && c <= 165);
    if (!capital) {
      EXPECT_EQ(ToLowerChar(static_cast<std::uint8_t>(c)), c) << c;
    }
  }
}

// The host drive compares names by its own copy of the upper-case table; it
// must agree with the system's.
TEST(CaseTables, HostNameFoldAgreesWithUpperCase) {
  // A change to one table has to be made in the other too. Going through all 256 codes makes a
  // single differing entry fail with its number.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(platform::FoldNameChar(static_cast<std::uint8_t>(c)),
              ToUpperChar(static_cast<std::uint8_t>(c)))
        << c;
  }
}

TEST(CaseText, UpperTextAndContains) {
  EXPECT_EQ(ToUpperText("abc\x82\xe1"), "ABC\x90\xe1");  // sharp s (225) stays
  // The text looked for comes first and the text searched second.
  EXPECT_TRUE(ContainsNoCase("crt", "C:\\TAVO\\CRT.TVO"));
  EXPECT_TRUE(ContainsNoCase("\x82t\x82", "\x90T\x90"));
  // An empty text counts as not found, unlike std::string::find, which would find it at position
  // 0.
  EXPECT_FALSE(ContainsNoCase("", "anything"));
  EXPECT_FALSE(ContainsNoCase("xyz", "abc"));
}

TEST(CaseText, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"abc", "ABD", 0}, {"Abc", "aBC", 1}, {"abcd", "ABC", 2}, {"ABC", "abcd", 0}, {"", "", 1},
      {"", "a", 0},      {"b", "A", 2},     {"[", "a", 2},  // a folds to A (41h), below [ (5Bh)
  };
  // The result is 0 for less, 1 for equal and 2 for greater. When one text is the start of the
  // other, the longer one is greater, so "abcd" against "ABC" gives 2.
  for (const auto& c : cases) EXPECT_EQ(CompareNoCase(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // ContainsNoCase does fold 82h to 90h, so the two functions can disagree on whether accented
  // texts are the same.
  EXPECT_NE(CompareNoCase("\x82", "\x90"), 1);  // accented letters are not folded
}

TEST(Fill, TrimPadCenter) {
  EXPECT_EQ(FillString('*', 3), "***");
  EXPECT_EQ(FillString('*', 0), "");
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank(" x "));
  // A text of blanks keeps one blank here, while TrimRight and Trim reduce it to nothing.
  EXPECT_EQ(TrimLeft("   "), " ");
  EXPECT_EQ(TrimLeft(""), "");
  EXPECT_EQ(TrimLeft("  a b "), "a b ");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimRight(" a b  "), " a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("  a  "), "a");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  // Both pad functions also cut, and PadLeft keeps the front of the text as well: "abc", not
  // "def".
  EXPECT_EQ(PadLeft("abcdef", 3), "abc");
  EXPECT_EQ(PadLeft("ab", 4), "  ab");
  // Five blanks are left over, and the odd one goes to the right: two before, three after.
  EXPECT_EQ(Center("ab", 7), "  ab   ");
  EXPECT_EQ(Center("ab", 6), "  ab  ");
  EXPECT_EQ(Center("  ab ", 6), "  ab  ");
  EXPECT_EQ(Center("abcdef", 3), "abc");
  EXPECT_EQ(DefaultIfBlank("  ", "d"), "d");
  EXPECT_EQ(DefaultIfBlank("x", "d"), "x");
  // Unlike PadRight, PadWith returns a text that is already too long uncut.
  EXPECT_EQ(PadWith("abcdef", '*', 3), "abcdef");
  EXPECT_EQ(PadWith("ab", '*', 4), "ab**");
  EXPECT_EQ(PadTo("ab", 3), "ab ");
  // Zeros are added on the right and also replace blanks inside the text, so "1 2" turns into 1,
  // 0, 2, 0, 0.
  EXPECT_EQ(ZeroFill("1 2", 5), "10200");
  EXPECT_EQ(ZeroFill("123456", 3), "123");
}

TEST(Fill, ResultsAreCutAt255) {
  // The cut applies to the result, whatever width was asked for: here one 'x' and 254 blanks.
  EXPECT_EQ(PadRight("x", 300).size(), 255u);
  EXPECT_EQ(FillString('-', 1000).size(), 255u);
  EXPECT_EQ(ToUpperText(std::string(300, 'a')).size(), 255u);
}

TEST(Edit, RemoveReplaceSplit) {
  EXPECT_EQ(RemoveChar("a-b-c", '-'), "abc");
  std::string s = "a/b/c";
  ReplaceChar(s, '/', '\\');
  EXPECT_EQ(s, "a\\b\\c");
  // The length 7 must be given because the text holds a zero byte; without it the string would end
  // after "a-b/c". The set below needs its 3 for the same reason.
  std::string t = std::string("a-b/c\0d", 7);
  RemoveChars(t, CharSet::Of(std::string("-/\0", 3)));
  EXPECT_EQ(t, "abcd");
  CharSet high;
  // 200 is negative as a signed char, so this covers members above 127.
  high.Add(200);
  std::string u = "x\xc8y";
  RemoveChars(u, high);
  EXPECT_EQ(u, "xy");

  std::string line = "KEY=A=B";
  // The part before the first separator is returned and the rest stays in the argument, so later
  // separators are left for the next call.
  EXPECT_EQ(SplitAt(line, '='), "KEY");
  EXPECT_EQ(line, "A=B");
  std::string none = "NOSEP";
  // With no separator the whole text is returned and the argument emptied, so a loop that runs
  // until the argument is empty comes to an end.
  EXPECT_EQ(SplitAt(none, '='), "NOSEP");
  EXPECT_EQ(none, "");
  std::string lead = "=X";
  // An empty piece can come back while text remains, so such a loop must test the argument and not
  // the piece.
  EXPECT_EQ(SplitAt(lead, '='), "");
  EXPECT_EQ(lead, "X");
}

TEST(Numbers, NumberText) {
  struct Case {
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    std::int32_t v;
    int width;
    bool zero;
    const char* want;
  } cases[] = {
      {42, 6, false, "42"},  {42, 6, true, "000042"},
      {-5, 4, true, "00-5"}, {1234567, 4, true, "1234567"},
      {0, 0, false, "0"},    {-2147483647 - 1, 3, true, "-2147483648"},
      {7, 1, true, "7"},
  };
  // The width counts only with zero filling, and a longer number is never cut. Zeros go in front
  // of the sign, so -5 in width 4 gives "00-5".
  for (const auto& c : cases)
    EXPECT_EQ(NumberText(c.v, c.width, c.zero), c.want) << c.v << "/" << c.width;
  EXPECT_EQ(LongText(-12), "-12");
  EXPECT_EQ(RealText(3.14159, 7, 2), "   3.14");
  EXPECT_EQ(RealText(-0.5, 1, 1), "-0.5");
}

TEST(Numbers, HexDigits) {
  EXPECT_EQ(HexDigits(10, 2), "0A");
  EXPECT_EQ(HexDigits(0xBEEF, 4), "BEEF");
  EXPECT_EQ(HexDigits(0xBEEF, 8), "0000BEEF");
  // Too few digits keep the low end of the number.
  EXPECT_EQ(HexDigits(0xBEEF, 1), "F");
  EXPECT_EQ(HexDigits(0xDEADBEEF, 8), "DEADBEEF");
}

TEST(Numbers, ParseByteAndInt) {
  struct Case {
    const char* s;
    bool ok;
    int byte, integer;
  } cases[] = {
      {"12", true, 12, 12},        {"300", true, 44, 300},
      {"-1", true, 255, -1},       {"32767", true, 255, 32767},
      {"-32768", true, 0, -32768}, {"32768", false, 0, 0},
      {"-32769", false, 0, 0},     {"", false, 0, 0},
      {"12a", false, 0, 0},        {"1 ", false, 0, 0},
      {" 7", true, 7, 7},          {"+5", true, 5, 5},
      {"-", false, 0, 0},          {"99999999999", false, 0, 0},
  };
  for (const auto& c : cases) {
    // The start value 99 shows that a failed parse stores 0 and does not leave the variable alone.
    std::uint8_t b = 99;
    std::int16_t n = 99;
    // StrToByte accepts the same 16-bit range as StrToInt and keeps the low byte: 300 - 256 = 44,
    // -1 gives 255, and -32768 (8000h) gives 0. Leading blanks pass, trailing ones do not.
    EXPECT_EQ(StrToByte(c.s, b), c.ok) << c.s;
    EXPECT_EQ(b, c.byte) << c.s;
    EXPECT_EQ(StrToInt(c.s, n), c.ok) << c.s;
    EXPECT_EQ(n, c.integer) << c.s;
  }
}

TEST(Masks, MaskFormat) {
  struct Case {
    const char* value;
    const char* mask;
    const char* want;
  } cases[] = {
      {"12", "##:##", "12:  "},
      {"123456", "##/##/##", "12/34/56"},
      {"5551234", "(###) ###-####", "(555) 123-4   "},
      {"abc", "!*@", "abc"},
      {"1234567", ",", "1,234,567"},
      {"123456", "#,###", "123,456"},
      {"123", ",", "123"},
      {"1234", ",", "1,234"},
      {"", "##", "  "},
  };
  // Characters fill the places from the left, literals are put in between, and unused places
  // become blanks. The masks with a comma group by thousands from the right instead, so "123456"
  // in "#,###" gives "123,456", longer than its mask.
  for (const auto& c : cases)
    EXPECT_EQ(MaskFormat(c.value, c.mask), c.want) << c.value << " in " << c.mask;
}

TEST(FileNames, Extensions) {
  int pos = 0;
  EXPECT_TRUE(ExtensionDot("CRT.TVO", pos));
  EXPECT_EQ(pos, 4);
  // Positions count from 1. A dot followed by a backslash belongs to a directory, so the answer is
  // false, yet pos still reports that dot, at 5.
  EXPECT_FALSE(ExtensionDot("C:\\A.B\\FILE", pos));
  EXPECT_EQ(pos, 5);
  EXPECT_FALSE(ExtensionDot("FILE", pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(ExtensionDot("X." + std::string(64, 'a') + "\\", pos));  // "\" beyond 64 characters

  EXPECT_EQ(WithDefaultExt("KLIPAD", "INI"), "KLIPAD.INI");
  EXPECT_EQ(WithDefaultExt("KLIPAD.CFG", "INI"), "KLIPAD.CFG");
  EXPECT_EQ(WithExt("KLIPAD.EXE", "INI"), "KLIPAD.INI");
  EXPECT_EQ(WithExt("C:\\A.B\\KLIPAD", "INI"), "C:\\A.B\\KLIPAD.INI");
  // A dot at the end counts as an empty extension, so no second dot is added.
  EXPECT_EQ(WithExt("NAME.", "TXT"), "NAME.TXT");
}

TEST(FileNames, TailHeadBackslash) {
  struct Case {
    const char* path;
    const char* tail;
    const char* head;
  } cases[] = {
      {"C:\\DIR\\FILE.EXT", "FILE.EXT", "C:\\DIR"},
      {"C:\\FILE", "FILE", "C:\\"},
      {"C:FILE", "FILE", "C:"},
      {"\\FILE", "FILE", "\\"},
      {"FILE", "FILE", ""},
      {"C:\\", "", "C:\\"},
      {"A\\B\\", "", "A\\B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathTail(c.path), c.tail) << c.path;
    // The head loses its closing backslash except at a root: "C:\DIR" but "C:\", since "C:" alone
    // would mean the current directory of the drive.
    EXPECT_EQ(PathHead(c.path), c.head) << c.path;
  }
  // A zero byte separates like a backslash or a colon.
  EXPECT_EQ(PathTail(std::string("X\0NAME", 6)), "NAME");
  EXPECT_EQ(PathTail("C:\\" + std::string(70, 'n')).size(), 64u);

  EXPECT_EQ(AddBackslash(""), "");
  // A bare drive stays as it is; a backslash would turn its current directory into the root.
  EXPECT_EQ(AddBackslash("C:"), "C:");
  EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(AddBackslash("C:\\TAVO"), "C:\\TAVO\\");
}

TEST(Buffers, HeapStringFollowsTheMemoryFigure) {
  HeapText block = HeapString("hello");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*block, "hello");
  // The pointer itself is set to null, which makes the second call below harmless.
  FreeHeapString(block);
  EXPECT_EQ(block, nullptr);
  FreeHeapString(block);  // nothing for none

  platform::SetLargestFreeBlock(5);
  EXPECT_EQ(HeapString("hello"), nullptr);  // needs 6 bytes
  // Four characters and one extra byte just fit the block of 5.
  EXPECT_NE(HeapString("hell"), nullptr);
  platform::SetLargestFreeBlock(-1);
}

TEST(Buffers, FindBytes) {
  // The array has nine bytes with the closing zero; passing 8 leaves that one out of the search.
  const char buf[] = "abcabd\0x";
  EXPECT_EQ(FindBytes(buf, 8, "abd", 3), 3);
  EXPECT_EQ(FindBytes(buf, 8, "a", 1), 0);
  EXPECT_EQ(FindBytes(buf, 8, "\0x", 2), 6);
  EXPECT_EQ(FindBytes(buf, 8, "ABD", 3), -1);  // exact, case counts
  EXPECT_EQ(FindBytes(buf, 8, "abc", 0), -1);
  EXPECT_EQ(FindBytes(buf, 2, "abc", 3), -1);
  // "abd" covers offsets 3 to 5, so it needs six bytes.
  EXPECT_EQ(FindBytes(buf, 5, "abd", 3), -1);  // only the first bufLen bytes
}

}  // namespace
}  // namespace tavo::support
