#include "platform/key_map.h"

#include <cwchar>

#include "platform/cp437.h"

namespace tavo::platform {
namespace {

constexpr char kEsc = '\x1b';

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

// F1-F12; F11 and F12 are keys of the enhanced keyboard (not delivered).
KeyWord FunctionKey(int n) {
  if (n >= 1 && n <= 10) return Word(0x3A + n, 0);
  if (n == 11 || n == 12) return Word(0x85 + n - 11, 0);
  return 0;
}

// Modifier numbers as xterm counts them: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr int kPlain = 1;
constexpr int kShift = 2;
constexpr int kAlt = 3;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

// A key of the cursor block or a function key with a modifier: the PC key
// where there is one, else 0.
KeyWord WithModifier(KeyWord plain, int modifier) {
  if (modifier == kPlain) return plain;
  if (modifier == kCtrl && plain == kKeyLeft) return kKeyCtrlLeft;
  if (modifier == kCtrl && plain == kKeyRight) return kKeyCtrlRight;
  return 0;
}

// A character with a modifier (CSI u and xterm's modifyOtherKeys form).
KeyWord CharWithModifier(long code, int modifier) {
  if (code < 0 || code > 0x10FFFF) return 0;
  const auto ch = static_cast<char32_t>(code);
  if (modifier == kPlain || modifier == kShift) return KeyMap::FromChar(ch);
  if (modifier == kAlt) return KeyMap::AltOf(ch);
  if (modifier == kCtrl) {
    if (ch >= U'a' && ch <= U'z') return KeyMap::FromChar(ch - U'a' + 1);
    if (ch >= U'A' && ch <= U'Z') return KeyMap::FromChar(ch - U'A' + 1);
  }
  return 0;
}

// The key of the letter that ends ESC [ or ESC O: the cursor keys, Home and
// End, F1-F4.
KeyWord LetterKey(char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return 0;
  }
}

// The key of ESC [ n ~ (VT220 and xterm numbering; 7 and 8 as rxvt has them).
KeyWord TildeKey(long n) {
  switch (n) {
    case 1:
    case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4:
    case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return FunctionKey(static_cast<int>(n - 10));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return FunctionKey(static_cast<int>(n - 11));
    case 23:
    case 24: return FunctionKey(static_cast<int>(n - 12));
    default: return 0;
  }
}

// The numbers of a CSI parameter string ("1;5"); an empty field is -1, and
// of a field with sub-parameters ("97:65") the first number counts.
std::vector<long> Numbers(std::string_view params) {
  std::vector<long> out;
  long value = -1;
  bool in_sub = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 0x10FFFF) value = 0x110000;
    }
  }
  out.push_back(value);
  return out;
}

// What a whole CSI sequence means: `params` the bytes between ESC [ and the
// final byte.
KeyWord CsiKey(std::string_view params, char final) {
  if (!params.empty() &&
      (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?'))
    return 0;
  const std::vector<long> n = Numbers(params);
  const bool empty = params.empty();
  auto modifier_at = [&](std::size_t i) {
    return i < n.size() && n[i] > 0 ? static_cast<int>(n[i]) : kPlain;
  };
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      // "1;5D", or the older "5D".
      if (empty) return LetterKey(final);
      if (n.size() >= 2) return n[0] <= 1 ? WithModifier(LetterKey(final), modifier_at(1)) : 0;
      return WithModifier(LetterKey(final), modifier_at(0));
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt's Shift with the cursor keys.
      return 0;
    case '~':
      if (n[0] == 27 && n.size() >= 3) return CharWithModifier(n[2], modifier_at(1));
      return WithModifier(TildeKey(n[0]), modifier_at(1));
    case '^': return WithModifier(TildeKey(n[0]), kCtrl);
    case '$': return WithModifier(TildeKey(n[0]), kShift);
    case '@': return WithModifier(TildeKey(n[0]), kCtrlShift);
    case 'u': return CharWithModifier(n[0], modifier_at(1));
    default: return 0;
  }
}

// What ESC O [modifier] final means.
KeyWord Ss3Key(std::string_view digits, char final) {
  int modifier = kPlain;
  if (!digits.empty()) {
    modifier = 0;
    for (char c : digits) modifier = modifier * 10 + (c - '0');
  }
  if (final >= 'a' && final <= 'd')
    return WithModifier(LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl);
  if (const KeyWord key = LetterKey(final)) return WithModifier(key, modifier);
  if (modifier != kPlain) return 0;
  if (final == 'M') return kKeyEnter;
  // The keypad in its application mode.
  static constexpr std::string_view kKeypad = "jklmnopqrstuvwxyX";
  static constexpr std::string_view kKeypadChars = "*+,-./0123456789=";
  const auto at = kKeypad.find(final);
  return at == std::string_view::npos
             ? 0
             : KeyMap::FromChar(static_cast<unsigned char>(kKeypadChars[at]));
}

// A sequence longer than this is no key; it is dropped whole.
constexpr std::size_t kMaxSequence = 64;

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The length of a UTF-8 character from its first byte; 0 when the byte
// starts none.
std::size_t Utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The character of a whole UTF-8 sequence; -1 when it is none (overlong, a
// surrogate, beyond U+10FFFF, a byte that does not continue it).
long Utf8Char(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  long cp = s.size() == 2 ? (b0 & 0x1F) : s.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr long kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[s.size()] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

// The key capabilities of terminal descriptions and the PC key of each; 0:
// a key the programs have no use for.
struct NamedKey {
  const char* cap;
  KeyWord word;
};
const NamedKey kNamedKeys[] = {
    {"kcuu1", kKeyUp},
    {"kcud1", kKeyDown},
    {"kcub1", kKeyLeft},
    {"kcuf1", kKeyRight},
    {"khome", kKeyHome},
    {"kend", kKeyEnd},
    {"kpp", kKeyPgUp},
    {"knp", kKeyPgDn},
    {"kich1", kKeyIns},
    {"kdch1", kKeyDel},
    {"kent", kKeyEnter},
    // The keypad's corners, and the Find and Select keys of the VT220 keypad
    // where Home and End are on a PC.
    {"ka1", kKeyHome},
    {"ka3", kKeyPgUp},
    {"kc1", kKeyEnd},
    {"kc3", kKeyPgDn},
    {"kfnd", kKeyHome},
    {"kslt", kKeyEnd},
    {"kLFT5", kKeyCtrlLeft},
    {"kRIT5", kKeyCtrlRight},
};
// Key capabilities whose sequences are taken whole and dropped (besides
// kf0-kf63 beyond F10, and the modified cursor keys named below).
const char* const kOtherKeys[] = {
    "kb2",  "kbeg",  "kcbt", "kclr", "kctab", "kcan", "kclo", "kcmd", "kcpy", "kcrt",
    "kdl1", "krmir", "kel",  "ked",  "kext",  "khlp", "khts", "kil1", "kll",  "kmrk",
    "kmsg", "kmov",  "knxt", "kopn", "kopt",  "kprv", "kprt", "kri",  "kind", "krdo",
    "kref", "krfr",  "krpl", "krst", "kres",  "ksav", "ktbc", "kund", "kBEG", "kCAN",
    "kCMD", "kCPY",  "kCRT", "kDL",  "kEOL",  "kEXT", "kHLP", "kMSG", "kMOV", "kOPT",
    "kPRT", "kRDO",  "kRPL", "kRES", "kSAV",  "kSPD", "kUND", "kSLT",
};
// The cursor block's keys with Shift (no digit) and with the other
// modifiers (digits 3 to 8), as extended capabilities name them.
const char* const kModifiedBases[] = {"kUP", "kDN", "kLFT", "kRIT", "kHOM", "kEND",
                                      "kIC", "kDC", "kPRV", "kNXT", "kFND", "kBEG"};

// How far the bytes from an ESC on match a key: not at all, the start of one,
// one whole.
enum class MatchState { kNone, kIncomplete, kComplete };

}  // namespace

struct KeyMap::Match {
  using State = MatchState;
  State state = State::kNone;
  std::size_t length = 0;  // bytes taken (kComplete)
  KeyWord word = 0;        // 0: nothing
  bool overlong = false;   // the bytes taken are the start of a sequence too long to keep
  bool longer = false;     // more bytes may make a longer sequence of the table
};

KeyMap KeyMap::ForTerminal(const CapabilityLookup& lookup, bool utf8) {
  KeyMap map;
  map.utf8_ = utf8;
  auto add = [&](const std::string& cap, KeyWord word) {
    if (const char* s = lookup(cap.c_str())) map.Add(s, word);
  };
  for (const NamedKey& k : kNamedKeys) add(k.cap, k.word);
  for (int n = 0; n <= 63; ++n) add("kf" + std::to_string(n), FunctionKey(n));
  for (const char* cap : kOtherKeys) add(cap, 0);
  for (const char* base : kModifiedBases) {
    add(base, 0);
    for (char digit = '2'; digit <= '8'; ++digit) add(std::string(base) + digit, 0);
  }
  return map;
}

void KeyMap::Add(std::string_view sequence, KeyWord word) {
  // Keys of one byte are characters (Backspace, Ctrl-Z as a suspend key).
  if (sequence.size() < 2 || sequence[0] != kEsc) return;
  for (const Entry& e : table_) {
    if (e.sequence == sequence) return;
  }
  table_.push_back(Entry{std::string(sequence), word});
}

KeyMap::Match KeyMap::MatchTable(std::string_view s) const {
  Match m;
  for (const Entry& e : table_) {
    if (s.size() >= e.sequence.size()) {
      if (s.substr(0, e.sequence.size()) == e.sequence && e.sequence.size() > m.length) {
        m.state = Match::State::kComplete;
        m.length = e.sequence.size();
        m.word = e.word;
      }
    } else if (std::string_view(e.sequence).substr(0, s.size()) == s) {
      m.longer = true;
      if (m.state == Match::State::kNone) m.state = Match::State::kIncomplete;
    }
  }
  return m;
}

// The standard forms, for the bytes from an ESC on.
namespace {

struct Standard {
  MatchState state = MatchState::kNone;
  std::size_t length = 0;
  KeyWord word = 0;
  bool overlong = false;
};

Standard ParseStandard(std::string_view s) {
  using S = MatchState;
  if (s.size() < 2) return {S::kIncomplete};
  if (s[1] == '[') {
    if (s.size() < 3) return {S::kIncomplete};
    if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
      if (s.size() < 4) return {S::kIncomplete};
      const auto b = static_cast<unsigned char>(s[3]);
      if (b >= 'A' && b <= 'E') return {S::kComplete, 4, FunctionKey(b - 'A' + 1)};
      return IsFinal(b) ? Standard{S::kComplete, 4, 0} : Standard{S::kComplete, 3, 0};
    }
    std::size_t params_end = 2;
    for (std::size_t i = 2; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (i >= kMaxSequence) return {S::kComplete, i, 0, true};
      if (b >= 0x30 && b <= 0x3F) {
        if (params_end == i) params_end = i + 1;
        continue;
      }
      // rxvt ends Shift with the editing keys with "$", an intermediate byte
      // elsewhere; no key sequence has intermediates, so "$" ends one.
      if (b == '$') return {S::kComplete, i + 1, CsiKey(s.substr(2, params_end - 2), '$')};
      if (b >= 0x20 && b <= 0x2F) continue;
      if (IsFinal(b))
        return {S::kComplete, i + 1, CsiKey(s.substr(2, params_end - 2), static_cast<char>(b))};
      return {S::kComplete, i, 0};  // broken off by another byte: what came so far is dropped
    }
    return {S::kIncomplete};
  }
  if (s[1] == 'O') {
    std::size_t i = 2;
    while (i < s.size() && i < 8 && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == s.size()) return {S::kIncomplete};
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsFinal(b)) return {S::kComplete, i + 1, Ss3Key(s.substr(2, i - 2), static_cast<char>(b))};
    return {S::kComplete, i, 0};
  }
  return {S::kNone};
}

}  // namespace

KeyMap::Match KeyMap::MatchEscape(std::string_view s, bool expired) const {
  using S = Match::State;
  const auto complete = [](std::size_t length, KeyWord word) {
    return Match{S::kComplete, length, word};
  };
  if (s.size() == 1) return expired ? complete(1, kKeyEsc) : Match{S::kIncomplete};
  if (s[1] == kEsc) {
    // Alt with a key that sends a sequence (ESC ESC [ A), else an Esc and
    // whatever follows it.
    if (s.size() == 2) return expired ? complete(1, kKeyEsc) : Match{S::kIncomplete};
    if (s[2] == '[' || s[2] == 'O') {
      const Match inner = MatchEscape(s.substr(1), expired);
      if (inner.state != S::kComplete) return inner;
      return complete(1 + inner.length, 0);
    }
    return complete(1, kKeyEsc);
  }
  const Match table = MatchTable(s);
  const Standard standard = ParseStandard(s);
  // While a longer key may still come, it is waited for; so the keys never
  // depend on how the bytes were split up on their way.
  if (!expired && (table.longer || standard.state == S::kIncomplete)) return Match{S::kIncomplete};
  if (table.state == S::kComplete &&
      (standard.state != S::kComplete || table.length >= standard.length))
    return table;
  if (standard.state == S::kComplete)
    return Match{S::kComplete, standard.length, standard.word, standard.overlong};
  // Not (or not yet) a sequence. An Esc with one character is Alt with it.
  const auto b = static_cast<unsigned char>(s[1]);
  if (standard.state == S::kIncomplete || table.longer) {
    // Time is up for an unfinished sequence.
    if (s.size() == 2) return complete(2, AltOf(b));
    return complete(s.size(), 0);
  }
  if (b < 0x80 || !utf8_) return complete(2, b < 0x80 ? AltOf(b) : 0);
  const std::size_t n = Utf8Length(b);
  if (n == 0) return complete(2, 0);
  if (s.size() < 1 + n) return expired ? complete(s.size(), 0) : Match{S::kIncomplete};
  return complete(1 + n, 0);  // Alt with a character that is no letter of the keyboard
}

void KeyMap::Decode(bool expired, std::deque<KeyWord>& out) {
  std::size_t at = 0;
  auto emit = [&](KeyWord w) {
    if (Delivered(w)) out.push_back(w);
  };
  while (at < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    const auto b = static_cast<unsigned char>(rest[0]);
    if (skipping_) {
      // The rest of an overlong sequence, up to its final byte.
      if (b >= 0x20 && b <= 0x3F) {
        ++at;
        continue;
      }
      skipping_ = false;
      if (IsFinal(b)) {
        ++at;
        continue;
      }
    }
    if (b == static_cast<unsigned char>(kEsc)) {
      const Match m = MatchEscape(rest, expired);
      if (m.state != Match::State::kComplete) break;
      emit(m.word);
      at += m.length;
      skipping_ = m.overlong;
    } else if (b < 0x80) {
      emit(FromChar(b));
      ++at;
    } else if (!utf8_) {
      const wint_t wc = std::btowc(b);
      if (wc != WEOF) emit(FromChar(static_cast<char32_t>(wc)));
      ++at;
    } else {
      const std::size_t n = Utf8Length(b);
      if (n == 0) {
        ++at;  // a byte that starts no character
      } else if (rest.size() < n) {
        if (!expired) break;
        at = pending_.size();
      } else {
        const long cp = Utf8Char(rest.substr(0, n));
        if (cp < 0) {
          ++at;
        } else {
          emit(FromChar(static_cast<char32_t>(cp)));
          at += n;
        }
      }
    }
  }
  pending_.erase(0, at);
}

void KeyMap::Feed(std::string_view bytes, std::deque<KeyWord>& out) {
  pending_.append(bytes);
  Decode(false, out);
}

void KeyMap::Expire(std::deque<KeyWord>& out) {
  Decode(true, out);
  pending_.clear();
  skipping_ = false;
}

KeyWord KeyMap::FromChar(char32_t ch) {
  switch (ch) {
    case 0: return 0;  // Ctrl-@ and Ctrl-Space: its key code would be a typed character
    case 8:
    case 127: return 0x0E08;  // Backspace
    case 9: return 0x0F09;    // Tab
    case 10: return 0x240A;   // Ctrl-J (Ctrl-Enter)
    case 13: return kKeyEnter;
    case 27: return kKeyEsc;
    case 28: return 0x2B1C;  // Ctrl-Backslash
    case 29: return 0x1B1D;  // Ctrl-]
    case 30: return 0x071E;  // Ctrl-^ (Ctrl-6)
    case 31: return 0x0C1F;  // Ctrl-_ (Ctrl-minus)
    default: break;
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
  return 0;
}

bool KeyMap::Delivered(KeyWord word) {
  if (word == 0) return false;
  if ((word & 0xFF) != 0) return true;
  switch (word) {
    case kKeyHome:
    case kKeyUp:
    case kKeyPgUp:
    case kKeyLeft:
    case kKeyRight:
    case kKeyEnd:
    case kKeyDown:
    case kKeyPgDn:
    case kKeyIns:
    case kKeyDel:
    case kKeyCtrlLeft:
    case kKeyCtrlRight: return true;
    default: break;
  }
  if (word >= kKeyF1 && word <= kKeyF10) return true;
  // Alt with a letter: the scan codes of the three letter rows.
  const int scan = word >> 8;
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}

}  // namespace tavo::platform
