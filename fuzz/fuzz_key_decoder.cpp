// Bytes from the terminal: any sequence gives only keys of the tables (the
// programs' PC keys), or nothing, and the same keys however the bytes were
// split up on their way in.
//
// The first input byte picks the terminal's description (none, or a few
// key strings of the kinds terminal descriptions hold, some of them
// prefixes of others); the second gives the split points; the rest are
// the bytes. A byte 0xFE in the split stream also lets the wait for the
// rest of a key run out there.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "platform/key_map.h"

namespace {

using tavo::platform::KeyMap;
using tavo::platform::KeyWord;

// Every KeyWord a typed character gives.
const std::set<KeyWord>& CharacterKeys() {
  static const std::set<KeyWord> keys = [] {
    std::set<KeyWord> all;
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
      if (const KeyWord w = KeyMap::FromChar(ch)) all.insert(w);
    }
    return all;
  }();
  return keys;
}

// The keys without a character the programs know.
const std::set<KeyWord>& ScanKeys() {
  static const std::set<KeyWord> keys = [] {
    using namespace tavo::platform;
    std::set<KeyWord> all = {kKeyHome, kKeyUp,   kKeyPgUp, kKeyLeft, kKeyRight,    kKeyEnd,
                             kKeyDown, kKeyPgDn, kKeyIns,  kKeyDel,  kKeyCtrlLeft, kKeyCtrlRight};
    for (KeyWord f = kKeyF1; f <= kKeyF10; f = static_cast<KeyWord>(f + 0x100)) all.insert(f);
    for (char32_t c = U'a'; c <= U'z'; ++c) all.insert(KeyMap::AltOf(c));
    return all;
  }();
  return keys;
}

const std::map<std::string, std::string> kDescriptions[] = {
    {},
    {{"kcuu1", "\033OA"},
     {"khome", "\033[1~"},
     {"kf1", "\033[[A"},
     {"kf5", "\033Ot"},
     {"kLFT5", "\033Od"}},
    {{"kcuu1", "\033!u"},
     {"kend", "\033!u2"},
     {"kf2", "\033[2"},
     {"kDC5", "\033[3^"},
     {"kspd", "\x1a"},
     {"kich1", "\033\033x"}},
};

void Check(const std::deque<KeyWord>& keys) {
  for (KeyWord w : keys) {
    if (!KeyMap::Delivered(w)) __builtin_trap();
    if ((w & 0xFF) != 0 ? CharacterKeys().count(w) == 0 : ScanKeys().count(w) == 0)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& description = kDescriptions[data[0] % 3];
  const bool utf8 = (data[0] & 0x80) == 0;
  auto lookup = [&](const char* name) -> const char* {
    const auto it = description.find(name);
    return it == description.end() ? nullptr : it->second.c_str();
  };
  const std::uint8_t split = data[1];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  // All at once.
  KeyMap whole = KeyMap::ForTerminal(lookup, utf8);
  std::deque<KeyWord> at_once;
  whole.Feed(bytes, at_once);
  whole.Expire(at_once);
  if (whole.Pending()) __builtin_trap();
  Check(at_once);

  // In pieces of 1 to 8 bytes, without a pause: the same keys.
  KeyMap pieces = KeyMap::ForTerminal(lookup, utf8);
  std::deque<KeyWord> in_pieces;
  std::size_t step = (split & 7) + 1;
  for (std::size_t at = 0; at < bytes.size(); at += step)
    pieces.Feed(bytes.substr(at, step), in_pieces);
  pieces.Expire(in_pieces);
  if (in_pieces != at_once) __builtin_trap();

  // With pauses wherever a byte 0xFE stands: other keys maybe, but only
  // keys of the tables.
  KeyMap paused = KeyMap::ForTerminal(lookup, utf8);
  std::deque<KeyWord> with_pauses;
  std::size_t from = 0;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (at == bytes.size() || static_cast<std::uint8_t>(bytes[at]) == 0xFE) {
      paused.Feed(bytes.substr(from, at - from), with_pauses);
      paused.Expire(with_pauses);
      from = at + 1;
    }
  }
  Check(with_pauses);
  return 0;
}
