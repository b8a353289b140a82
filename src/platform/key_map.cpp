#include "platform/key_map.h"

#include <curses.h>
#include <term.h>

#include <string>

#include "platform/cp437.h"

namespace tavo::platform {
namespace {

// Scan codes of the printable ASCII characters on a US keyboard, 20h-7Eh.
constexpr std::uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

KeyWord Word(int scan, int ch) { return static_cast<KeyWord>((scan << 8) | ch); }

// The library's fixed key codes.
struct FixedKey {
  int code;
  KeyWord word;
};
const FixedKey kFixedKeys[] = {
    {KEY_UP, kKeyUp},         {KEY_DOWN, kKeyDown},       {KEY_LEFT, kKeyLeft},
    {KEY_RIGHT, kKeyRight},   {KEY_HOME, kKeyHome},       {KEY_END, kKeyEnd},
    {KEY_PPAGE, kKeyPgUp},    {KEY_NPAGE, kKeyPgDn},      {KEY_IC, kKeyIns},
    {KEY_DC, kKeyDel},        {KEY_BACKSPACE, 0x0E08},    {KEY_ENTER, kKeyEnter},
    {KEY_BTAB, 0x0F00},       {KEY_B2, 0x4C00},           {KEY_A1, kKeyHome},
    {KEY_A3, kKeyPgUp},       {KEY_C1, kKeyEnd},          {KEY_C3, kKeyPgDn},
    {KEY_FIND, kKeyHome},     {KEY_SELECT, kKeyEnd},      {KEY_SLEFT, kKeyLeft},
    {KEY_SRIGHT, kKeyRight},  {KEY_SHOME, kKeyHome},      {KEY_SEND, kKeyEnd},
    {KEY_SIC, kKeyIns},       {KEY_SDC, kKeyDel},         {KEY_SR, kKeyUp},
    {KEY_SF, kKeyDown},       {KEY_SPREVIOUS, kKeyPgUp},  {KEY_SNEXT, kKeyPgDn},
};

// Function keys: F1-F12 plain, then with Shift, Ctrl and Alt as xterm-like
// terminals number them (F13-F24 Shift, F25-F36 Ctrl, F49-F60 Alt).
struct FunctionBlock {
  int first;           // library number of F1 in this block
  std::uint8_t f1_10;  // scan code of F1; F2-F10 follow
  std::uint8_t f11;    // scan code of F11; F12 follows
};
constexpr FunctionBlock kFunctionBlocks[] = {
    {1, 0x3B, 0x85}, {13, 0x54, 0x87}, {25, 0x5E, 0x89}, {49, 0x68, 0x8B}};

// Modified cursor keys: the extended terminfo name and the sequence of
// xterm-like terminals for it. The ones with scan codes from 85h on are
// decoded only so that their sequences do not spill into the input as
// characters; Decode then drops them (see Delivered).
struct ModifiedKey {
  const char* cap;
  const char* sequence;
  KeyWord word;
};
const ModifiedKey kModifiedKeys[] = {
    {"kLFT5", "\033[1;5D", kKeyCtrlLeft}, {"kRIT5", "\033[1;5C", kKeyCtrlRight},
    {"kUP5", "\033[1;5A", 0x8D00},        {"kDN5", "\033[1;5B", 0x9100},
    {"kHOM5", "\033[1;5H", 0x7700},       {"kEND5", "\033[1;5F", 0x7500},
    {"kPRV5", "\033[5;5~", 0x8400},       {"kNXT5", "\033[6;5~", 0x7600},
    {"kIC5", "\033[2;5~", 0x9200},        {"kDC5", "\033[3;5~", 0x9300},
    {"kLFT3", "\033[1;3D", 0x9B00},       {"kRIT3", "\033[1;3C", 0x9D00},
    {"kUP3", "\033[1;3A", 0x9800},        {"kDN3", "\033[1;3B", 0xA000},
    {"kHOM3", "\033[1;3H", 0x9700},       {"kEND3", "\033[1;3F", 0x9F00},
    {"kPRV3", "\033[5;3~", 0x9900},       {"kNXT3", "\033[6;3~", 0xA100},
    {"kIC3", "\033[2;3~", 0xA200},        {"kDC3", "\033[3;3~", 0xA300},
    {"kUP", "\033[1;2A", kKeyUp},         {"kDN", "\033[1;2B", kKeyDown},
};

// What terminals send for the plain keys in the other cursor-key mode, or
// in the manner of a related terminal type; taught when the terminal's
// description has the key under another sequence only.
struct PlainSequence {
  const char* sequence;
  KeyWord word;
};
const PlainSequence kPlainSequences[] = {
    {"\033[A", kKeyUp},     {"\033[B", kKeyDown},   {"\033[C", kKeyRight},  {"\033[D", kKeyLeft},
    {"\033OA", kKeyUp},     {"\033OB", kKeyDown},   {"\033OC", kKeyRight},  {"\033OD", kKeyLeft},
    {"\033[H", kKeyHome},   {"\033[F", kKeyEnd},    {"\033OH", kKeyHome},   {"\033OF", kKeyEnd},
    {"\033[1~", kKeyHome},  {"\033[4~", kKeyEnd},   {"\033[7~", kKeyHome},  {"\033[8~", kKeyEnd},
    {"\033[2~", kKeyIns},   {"\033[3~", kKeyDel},   {"\033[5~", kKeyPgUp},  {"\033[6~", kKeyPgDn},
    {"\033OP", kKeyF1},     {"\033OQ", 0x3C00},     {"\033OR", 0x3D00},     {"\033OS", 0x3E00},
    {"\033[11~", kKeyF1},   {"\033[12~", 0x3C00},   {"\033[13~", 0x3D00},   {"\033[14~", 0x3E00},
    {"\033[15~", 0x3F00},   {"\033[17~", 0x4000},   {"\033[18~", 0x4100},   {"\033[19~", 0x4200},
    {"\033[20~", 0x4300},   {"\033[21~", 0x4400},
};

// Codes we give to sequences the terminal's description does not name.
constexpr int kTaughtKeyBase = KEY_MAX + 0x400;

bool IsCapString(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s; }

}  // namespace

KeyMap KeyMap::ForCurrentTerminal() {
  KeyMap map;
  for (const FixedKey& k : kFixedKeys) map.Add(k.code, k.word);
  for (const FunctionBlock& b : kFunctionBlocks) {
    for (int i = 0; i < 10; ++i) map.Add(KEY_F(b.first + i), Word(b.f1_10 + i, 0));
    map.Add(KEY_F(b.first + 10), Word(b.f11, 0));
    map.Add(KEY_F(b.first + 11), Word(b.f11 + 1, 0));
  }
  int taught = kTaughtKeyBase;
  for (const ModifiedKey& k : kModifiedKeys) {
    char* cap = tigetstr(const_cast<char*>(k.cap));
    int code = IsCapString(cap) ? key_defined(cap) : 0;
    if (code <= 0) {
      // Not in the description: teach the usual sequence, unless the library
      // already decodes it (or a prefix of it) as something else.
      code = key_defined(k.sequence);
      if (code == 0 && define_key(k.sequence, taught) == OK) code = taught++;
    }
    if (code > 0 && map.FromKeyCode(code) == 0) map.Add(code, k.word);
  }
  for (const PlainSequence& k : kPlainSequences) {
    if (key_defined(k.sequence) == 0 && define_key(k.sequence, taught) == OK) map.Add(taught++, k.word);
  }
  return map;
}

KeyWord KeyMap::FromKeyCode(int code) const {
  if (code == kLoneEscape) return kKeyEsc;
  const auto it = codes_.find(code);
  return it == codes_.end() ? 0 : it->second;
}

KeyWord KeyMap::FromChar(char32_t ch) {
  switch (ch) {
    case 0:
      return Word(0x03, 0);  // Ctrl-@ (Ctrl-2)
    case 8:
    case 127:
      return 0x0E08;  // Backspace
    case 9:
      return 0x0F09;  // Tab
    case 10:
      return 0x240A;  // Ctrl-J (Ctrl-Enter)
    case 13:
      return kKeyEnter;
    case 27:
      return kKeyEsc;
    case 28:
      return 0x2B1C;  // Ctrl-Backslash
    case 29:
      return 0x1B1D;  // Ctrl-]
    case 30:
      return 0x071E;  // Ctrl-^ (Ctrl-6)
    case 31:
      return 0x0C1F;  // Ctrl-_ (Ctrl-minus)
    default:
      break;
  }
  if (ch >= 1 && ch <= 26) return Word(kPrintableScan['a' + ch - 1 - 0x20], static_cast<int>(ch));
  if (ch >= 0x20 && ch < 0x7F) return Word(kPrintableScan[ch - 0x20], static_cast<int>(ch));
  // A picture of a control code (a pasted arrow, bullet or note) is no key:
  // read as its code it would be Esc, Enter or a control letter.
  const int code = UnicodeToCp437(ch);
  if (code < 0x20 || code == 0x7F) return 0;
  // A character the keyboard has no key for (typed with Alt and the keypad
  // on a PC): scan code 0.
  return Word(0, code);
}

KeyWord KeyMap::AltOf(char32_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
  if (ch >= 'a' && ch <= 'z') return Word(kPrintableScan[ch - 0x20], 0);
  if (ch >= '1' && ch <= '9') return Word(0x78 + static_cast<int>(ch - '1'), 0);
  if (ch == '0') return Word(0x81, 0);
  if (ch == '-') return Word(0x82, 0);
  if (ch == '=') return Word(0x83, 0);
  return 0;
}

bool KeyMap::Delivered(KeyWord word) {
  return word != 0 && ((word & 0xFF) != 0 || (word >> 8) < kFirstEnhancedScan);
}

void KeyMap::Decode(const std::vector<TermEvent>& events, std::deque<KeyWord>& out) const {
  for (std::size_t i = 0; i < events.size(); ++i) {
    const TermEvent& e = events[i];
    if (e.is_key) {
      if (const KeyWord w = FromKeyCode(e.value); Delivered(w)) out.push_back(w);
      continue;
    }
    if (e.value == 27 && i + 1 < events.size() && !events[i + 1].is_key) {
      if (const KeyWord alt = AltOf(static_cast<char32_t>(events[i + 1].value))) {
        out.push_back(alt);
        ++i;
        continue;
      }
    }
    if (e.value < 0) continue;
    if (const KeyWord w = FromChar(static_cast<char32_t>(e.value))) out.push_back(w);
  }
}

}  // namespace tavo::platform
