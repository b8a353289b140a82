/*
 * Folds case, trims, pads and splits short byte strings, turns numbers into text and back, and
 * takes DOS paths apart. Most functions read a view and return a new string; ReplaceChar,
 * RemoveChars and SplitAt change their argument in place. Case folding goes through one constant
 * table pair, except in CompareNoCase, which folds a-z by itself. Cut limits finished strings and
 * ClampWidth limits requested widths, both to kMaxText.
 */
#include "support/strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"

namespace tavo::support {

namespace {

// Code page 437 upper case for the accented letters 129-167: those with a
// capital in the code page get it, the others lose their accent.
constexpr std::uint8_t kUpperFrom[] = {129, 130, 131, 132, 133, 134, 135, 136, 137,
                                       138, 139, 140, 141, 145, 147, 148, 149, 150,
                                       151, 152, 160, 161, 162, 163, 164, 166, 167};
// Read in step with kUpperFrom: entry i is the capital for byte kUpperFrom[i], so 129 becomes 154.
// A change to one table needs the matching change in the other.
constexpr std::uint8_t kUpperTo[] = {154, 144, 65, 142, 65, 143, 128, 69, 69, 69, 73,  73, 73, 146,
                                     79,  153, 79, 85,  85, 89,  65,  73, 79, 85, 165, 65, 79};

// Code page 437 lower case for the capitals 128-165.
constexpr std::uint8_t kLowerFrom[] = {128, 142, 143, 144, 146, 153, 154, 165};
// This does not undo kUpperTo for every byte: 131 goes up to 65, and 65 comes down to 97.
constexpr std::uint8_t kLowerTo[] = {135, 132, 134, 130, 145, 148, 129, 164};

// The entries are single bytes, so equal sizes mean equal counts, and the loops in MakeCaseTables
// cannot read past the shorter table.
static_assert(sizeof kUpperFrom == sizeof kUpperTo);
static_assert(sizeof kLowerFrom == sizeof kLowerTo);

// Indexed by the character itself; with 256 entries, no 8-bit value needs a range check.
struct CaseTables {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> lower{};
};

constexpr CaseTables MakeCaseTables() {
  CaseTables t;
  // Every byte first maps to itself, so those not overwritten below pass through unchanged.
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<std::uint8_t>(c);
    t.lower[c] = static_cast<std::uint8_t>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) t.upper[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  for (int c = 'A'; c <= 'Z'; ++c) t.lower[c] = static_cast<std::uint8_t>(c - 'A' + 'a');
  for (std::size_t i = 0; i < sizeof kUpperFrom; ++i) t.upper[kUpperFrom[i]] = kUpperTo[i];
  for (std::size_t i = 0; i < sizeof kLowerFrom; ++i) t.lower[kLowerFrom[i]] = kLowerTo[i];
  return t;
}

// Computed at compile time, so the tables are ready even for code that runs before main.
constexpr CaseTables kCase = MakeCaseTables();

std::string Cut(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// A negative width becomes 0 here, which keeps the later casts to size_t from turning it into a
// huge length.
int ClampWidth(int n) { return std::clamp(n, 0, static_cast<int>(kMaxText)); }

bool IsPlaceholder(char c) { return c == '!' || c == '#' || c == '*' || c == '@'; }

// A signed decimal number in the 16-bit range; leading spaces are allowed.
bool ParseInt16(std::string_view s, std::int16_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Fails on an empty text, on spaces only and on a sign with no digit after it.
  if (i >= s.size()) return false;
  std::int32_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
    // Stopping here keeps value far inside 32 bits: at most 32768 * 10 + 9 in the next round.
    // 32768 itself must pass, as it may belong to -32768.
    if (value > 32768) return false;
  }
  if (negative) value = -value;
  // Only a positive 32768 is caught here; out is written on success alone.
  if (value > 32767) return false;
  out = static_cast<std::int16_t>(value);
  return true;
}

}  // namespace

std::uint8_t ToUpperChar(std::uint8_t c) { return kCase.upper[c]; }
std::uint8_t ToLowerChar(std::uint8_t c) { return kCase.lower[c]; }

const std::array<std::uint8_t, 256>& UpperCaseTable() { return kCase.upper; }

std::string ToUpperText(std::string_view s) {
  std::string out(s.substr(0, std::min(s.size(), kMaxText)));
  for (char& c : out) c = static_cast<char>(ToUpperChar(static_cast<std::uint8_t>(c)));
  return out;
}

bool ContainsNoCase(std::string_view sub, std::string_view s) {
  if (sub.empty()) return false;
  // Both texts are cut to 255 bytes by ToUpperText, so only the first 255 bytes of s are searched.
  return ToUpperText(s).find(ToUpperText(sub)) != std::string::npos;
}

// Equality is 1, not 0, so the result cannot be tested like that of strcmp: "abc" with "ABD" gives
// 0, since C comes before D.
int CompareNoCase(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    auto u = static_cast<std::uint8_t>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<std::uint8_t>(u - 'a' + 'A') : u;
  };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t x = fold(a[i]);
    std::uint8_t y = fold(b[i]);
    if (x != y) return x < y ? 0 : 2;
  }
  if (a.size() == b.size()) return 1;
  return a.size() < b.size() ? 0 : 2;
}

std::string FillString(char ch, int n) {
  return std::string(static_cast<std::size_t>(ClampWidth(n)), ch);
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string TrimLeft(std::string_view s) {
  if (s.empty()) return {};
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return " ";
  return Cut(std::string(s.substr(first)));
}

std::string TrimRight(std::string_view s) {
  std::size_t last = s.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  return Cut(std::string(s.substr(0, last + 1)));
}

// Trimming the right first turns a text of spaces into an empty one, so TrimLeft's single-space
// result cannot come up here.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string PadRight(std::string_view s, int n) {
  auto width = static_cast<std::size_t>(ClampWidth(n));
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string PadLeft(std::string_view s, int n) {
  auto width = static_cast<std::size_t>(ClampWidth(n));
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string Center(std::string_view s, int n) {
  std::string t = Trim(s);
  int width = ClampWidth(n);
  if (static_cast<int>(t.size()) > width) return t.substr(0, static_cast<std::size_t>(width));
  // The right margin is rounded up: "abc" in 8 gives b = (5 + 1) / 2 = 3, so PadLeft fills to 5
  // (two spaces in front) and PadRight adds three behind.
  int b = (width - static_cast<int>(t.size()) + 1) / 2;
  return PadRight(PadLeft(t, width - b), width);
}

std::string DefaultIfBlank(std::string_view s, std::string_view d) {
  return Cut(std::string(IsBlank(s) ? d : s));
}

std::string PadWith(std::string_view s, char ch, int n) {
  std::string out = Cut(std::string(s));
  auto width = static_cast<std::size_t>(ClampWidth(n));
  if (out.size() < width) out.resize(width, ch);
  return out;
}

std::string PadTo(std::string_view s, int n) { return PadWith(s, ' ', n); }

std::string ZeroFill(std::string_view s, int n) {
  std::string out = PadRight(s, n);
  // Spaces inside s are turned too: "1 2" in 5 gives "10200".
  std::replace(out.begin(), out.end(), ' ', '0');
  return out;
}

std::string RemoveChar(std::string_view s, char c) {
  std::string out;
  for (char x : s) {
    if (x != c) out += x;
  }
  return Cut(std::move(out));
}

void ReplaceChar(std::string& s, char old_char, char new_char) {
  std::replace(s.begin(), s.end(), old_char, new_char);
}

void RemoveChars(std::string& s, const CharSet& set) {
  std::erase_if(s, [&](char c) { return set.Has(static_cast<std::uint8_t>(c)); });
}

std::string SplitAt(std::string& s, char c) {
  std::size_t p = s.find(c);
  std::string head;
  // A text ending in c and the same text without it give the same head and leave s empty, so a
  // caller cannot tell "a;" from "a".
  if (p == std::string::npos) {
    head.swap(s);
    return head;
  }
  head = s.substr(0, p);
  s.erase(0, p + 1);
  return head;
}

std::string NumberText(std::int32_t v, int width, bool zero_fill) {
  std::string digits = std::to_string(v);
  int w = ClampWidth(width);
  std::string out = digits.size() < static_cast<std::size_t>(w)
                        ? std::string(static_cast<std::size_t>(w) - digits.size(), ' ') + digits
                        : digits;
  // Without zero_fill the padding just added goes away again, so width has no effect on the
  // result.
  if (!zero_fill) return TrimLeft(out);
  for (std::size_t i = 0; i < out.size() && i < static_cast<std::size_t>(w); ++i) {
    if (out[i] == ' ') out[i] = '0';
  }
  return out;
}

std::string LongText(std::int32_t v) { return std::to_string(v); }

std::string RealText(double r, int width, int decimals) {
  // Room for the longest case: a sign, 309 digits, the point and 64 decimals make 375 characters.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%*.*f", ClampWidth(width), std::clamp(decimals, 0, 64), r);
  return Cut(buf);
}

std::string HexDigits(std::uint32_t v, int n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string all(8, '0');
  // Filled from the last digit backwards, four bits at a time; 0x1A2B becomes "00001A2B", of which
  // n = 3 keeps "A2B".
  for (int i = 7; i >= 0; --i) {
    all[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    v >>= 4;
  }
  int count = std::clamp(n, 1, 8);
  return all.substr(static_cast<std::size_t>(8 - count));
}

bool StrToByte(std::string_view s, std::uint8_t& b) {
  std::int16_t value = 0;
  if (!ParseInt16(s, value)) {
    b = 0;
    return false;
  }
  // Negative numbers wrap: -1 becomes 65535, whose low byte is 255.
  b = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xFF);
  return true;
}

bool StrToInt(std::string_view s, std::int16_t& n) {
  if (!ParseInt16(s, n)) {
    // ParseInt16 leaves n alone when it fails, so it is cleared here.
    n = 0;
    return false;
  }
  return true;
}

std::string MaskFormat(std::string_view value, std::string_view mask) {
  if (mask.find(',') != std::string_view::npos) {
    if (value.size() <= 3) return std::string(value);
    std::string out;
    std::size_t count = 0;
    // Built backwards so that groups count from the right, then reversed: "1234567" gives
    // "1,234,567". The test i > 0 prevents a leading comma when the length is a multiple of 3.
    for (std::size_t i = value.size(); i-- > 0;) {
      out += value[i];
      ++count;
      if (count % 3 == 0 && i > 0) out += ',';
    }
    std::reverse(out.begin(), out.end());
    return Cut(std::move(out));
  }
  std::string out;
  std::size_t next = 0;
  // With the mask "##/##", "1234" gives "12/34" and "123" gives "12/3 "; characters of value
  // beyond the last placeholder are dropped.
  for (char m : mask) {
    if (IsPlaceholder(m)) {
      out += next < value.size() ? value[next] : ' ';
      ++next;
    } else {
      out += m;
    }
  }
  return Cut(std::move(out));
}

bool IsPathSeparator(char c) { return c == '\0' || c == ':' || c == '\\'; }

bool ExtensionDot(std::string_view name, int& position) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    position = 0;
    return false;
  }
  // Set even when the result is false: in "C:\A.B\FILE" the dot is at position 5, but a "\"
  // follows it. Callers have to go by the result, not by position.
  position = static_cast<int>(dot) + 1;
  std::string_view after = name.substr(dot + 1, 64);
  return after.find('\\') == std::string_view::npos;
}

std::string WithDefaultExt(std::string_view name, std::string_view ext) {
  int pos = 0;
  if (ExtensionDot(name, pos)) return Cut(std::string(name));
  return Cut(std::string(name) + "." + std::string(ext));
}

std::string WithExt(std::string_view name, std::string_view ext) {
  int pos = 0;
  if (ExtensionDot(name, pos))
    return Cut(std::string(name.substr(0, static_cast<std::size_t>(pos))) + std::string(ext));
  return Cut(std::string(name) + "." + std::string(ext));
}

std::string PathTail(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    // NUL counts as a separator here, but not in PathHead. A path ending in a separator gives an
    // empty tail.
    if (IsPathSeparator(path[i])) return std::string(path.substr(i + 1, 64));
  }
  return Cut(std::string(path));
}

std::string PathHead(std::string_view path) {
  std::size_t last = path.find_last_of(":\\");
  if (last == std::string_view::npos) return {};
  // Must come before the next test, which reads path[last - 1].
  if (last == 0) return std::string(path.substr(0, 1));
  // The separator stays after a drive, because "C:" and "C:\" name different directories in DOS.
  if (path[last] == ':' || path[last - 1] == ':') return std::string(path.substr(0, last + 1));
  return std::string(path.substr(0, last));
}

std::string AddBackslash(std::string_view dir) {
  // A bare "C:" stays as it is, since a "\" would turn the drive's current directory into its
  // root.
  if (dir.empty() || dir.back() == ':' || dir.back() == '\\') return std::string(dir);
  return Cut(std::string(dir) + "\\");
}

HeapText HeapString(std::string_view s) {
  std::string text = Cut(std::string(s));
  // Callers have to test for null; an empty s still gives a block holding an empty string when
  // there is room.
  if (platform::LargestFreeBlock() < static_cast<std::int64_t>(text.size()) + 1) return nullptr;
  return std::make_unique<std::string>(std::move(text));
}

void FreeHeapString(HeapText& block) { block.reset(); }

int FindBytes(const void* buffer, std::size_t buf_len, const void* pattern, std::size_t pat_len) {
  // An empty pattern has to be turned away here, as memmem would report a match at offset 0.
  if (pat_len == 0 || buf_len < pat_len) return -1;
  const void* hit = memmem(buffer, buf_len, pattern, pat_len);
  if (hit == nullptr) return -1;
  return static_cast<int>(static_cast<const unsigned char*>(hit) -
                          static_cast<const unsigned char*>(buffer));
}

}  // namespace tavo::support
