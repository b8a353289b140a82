#include "platform/key_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "common/pseudo_terminal.h"
#include "common/terminal_types.h"
#include "platform/terminal_backend.h"

namespace tavo::platform {
namespace {

using ::tavo::testing::PseudoTerminal;

constexpr KeyWord kX = 0x2D78;      // the letter x
constexpr KeyWord kAltX = 0x2D00;   // Alt-x
constexpr KeyWord kCtrlZ = 0x2C1A;  // Ctrl-Z
constexpr KeyWord kF5 = 0x3F00;

std::vector<KeyWord> Keys(const std::deque<KeyWord>& keys) { return {keys.begin(), keys.end()}; }

// All of `bytes` at once, then the wait for more is over.
std::vector<KeyWord> Decode(KeyMap& map, const std::string& bytes) {
  std::deque<KeyWord> out;
  map.Feed(bytes, out);
  map.Expire(out);
  return Keys(out);
}

TEST(KeyMap, TypedCharacters) {
  const struct {
    char32_t ch;
    KeyWord word;
  } cases[] = {
      {U'a', 0x1E61}, {U'A', 0x1E41}, {U'x', 0x2D78}, {U'1', 0x0231},      {U'!', 0x0221},
      {U' ', 0x3920}, {U'/', 0x352F}, {U'~', 0x297E}, {13, 0x1C0D},        {27, 0x011B},
      {9, 0x0F09},    {8, 0x0E08},    {127, 0x0E08},  {1, 0x1E01},         {17, 0x1011},
      {18, 0x1312},   {26, 0x2C1A},   {3, 0x2E03},    {U'\u00e4', 0x0084}, {U'\u2592', 0x00B1},
      {0, 0},         {0x20AC, 0},    {U'\u2190', 0}, {U'\u266A', 0},      {U'\u2022', 0},
      {U'\u2302', 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyMap::FromChar(c.ch), c.word) << std::hex << int(c.ch);
}

TEST(KeyMap, AltLettersAndKeyCodes) {
  EXPECT_EQ(KeyMap::AltOf(U'x'), kAltX);
  EXPECT_EQ(KeyMap::AltOf(U'X'), kAltX);
  EXPECT_EQ(KeyCodeOf(KeyMap::AltOf(U'x')), 173);
  EXPECT_EQ(KeyCodeOf(KeyMap::AltOf(U'd')), 160);
  // Alt-0 would be key code 1 (Home at a prompt), Alt-9 key code 0.
  EXPECT_EQ(KeyMap::AltOf(U'1'), 0);
  EXPECT_EQ(KeyMap::AltOf(U'0'), 0);
  EXPECT_EQ(KeyMap::AltOf(U'!'), 0);
  EXPECT_EQ(KeyCodeOf(kKeyUp), 200);
  EXPECT_EQ(KeyCodeOf(kKeyCtrlLeft), 243);
  EXPECT_EQ(KeyCodeOf(kKeyCtrlRight), 244);
  EXPECT_EQ(KeyCodeOf(kKeyEnter), 13);
  EXPECT_EQ(KeyCodeOf(0), 0);
}

// The standard forms, whatever the terminal's description says. Each case
// is followed by an x: nothing of a sequence may spill into the input.
TEST(KeyMap, StandardFormsAreTakenWhole) {
  KeyMap map;
  const struct {
    std::string bytes;
    std::vector<KeyWord> keys;  // before the x
    // clang-format off
  } cases[] = {
      // Plain keys, in the forms of the cursor-key modes and terminal families.
      {"\033[A", {kKeyUp}}, {"\033OA", {kKeyUp}}, {"\033[B", {kKeyDown}}, {"\033[D", {kKeyLeft}},
      {"\033OC", {kKeyRight}}, {"\033[H", {kKeyHome}}, {"\033OH", {kKeyHome}}, {"\033[1~", {kKeyHome}},
      {"\033[7~", {kKeyHome}}, {"\033[F", {kKeyEnd}}, {"\033[4~", {kKeyEnd}}, {"\033[8~", {kKeyEnd}},
      {"\033[5~", {kKeyPgUp}}, {"\033[6~", {kKeyPgDn}}, {"\033[2~", {kKeyIns}}, {"\033[3~", {kKeyDel}},
      {"\033OP", {kKeyF1}}, {"\033[11~", {kKeyF1}}, {"\033[[A", {kKeyF1}}, {"\033[[E", {kF5}},
      {"\033[15~", {kF5}}, {"\033[21~", {kKeyF10}}, {"\033OM", {kKeyEnter}}, {"\033Op", {0x0B30}},
      // Ctrl-Left and Ctrl-Right: xterm, older xterm, rxvt.
      {"\033[1;5D", {kKeyCtrlLeft}}, {"\033[5D", {kKeyCtrlLeft}}, {"\033O5D", {kKeyCtrlLeft}},
      {"\033Od", {kKeyCtrlLeft}}, {"\033[1;5C", {kKeyCtrlRight}}, {"\033Oc", {kKeyCtrlRight}},
      // The other modified keys are nothing.
      {"\033[1;2D", {}}, {"\033[1;3D", {}}, {"\033[1;6D", {}}, {"\033[1;2A", {}}, {"\033[1;5A", {}},
      {"\033[1;3H", {}}, {"\033[1;2F", {}}, {"\033[5;5~", {}}, {"\033[6;2~", {}}, {"\033[2;5~", {}},
      {"\033[3;3~", {}}, {"\033[1;2P", {}}, {"\033[1;5S", {}}, {"\033[15;2~", {}}, {"\033[24;3~", {}},
      {"\033[a", {}}, {"\033Oa", {}}, {"\033[2$", {}}, {"\033[7^", {}}, {"\033[7@", {}},
      {"\033[25~", {}}, {"\033[23~", {}}, {"\033[24~", {}}, {"\033[Z", {}}, {"\033[E", {}},
      {"\033OE", {}}, {"\033\033[A", {}}, {"\033\033OP", {}}, {"\033[<0;10;5M", {}}, {"\033[200~", {}},
      // Alt: with a letter, in the Esc-prefix and the CSI u forms; with anything else nothing.
      {"\033x", {kAltX}}, {"\033[120;3u", {kAltX}}, {"\033\r", {}}, {"\033.", {}}, {"\0331", {}},
      {"\033\xc3\xa4", {}}, {"\033\x7f", {}},
      {"\033[97u", {0x1E61}}, {"\033[27;5;97~", {0x1E01}},
      // Characters, and what is broken off or no character at all.
      {"\xc3\xa4", {0x0084}}, {"\xff", {}}, {"\xc3(", {0x0A28}}, {"\xed\xa0\x80", {}},
      {"\033[1\033[A", {kKeyUp}}, {"\033[1;\r", {kKeyEnter}}, {"\x1a", {kCtrlZ}}, {"\x03", {kKeyCtrlC}},
      {"\033[" + std::string(100, '1') + "~", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<KeyWord> want = c.keys;
    want.push_back(kX);
    EXPECT_EQ(Decode(map, c.bytes + "x"), want) << "bytes " << c.bytes.substr(1);
  }
}

TEST(KeyMap, ABeginningWaitsForTheRestOrForTheTimeToRunOut) {
  KeyMap map;
  std::deque<KeyWord> out;
  map.Feed("\033", out);
  EXPECT_TRUE(map.Pending());
  map.Feed("[1;", out);
  map.Feed("5D", out);
  EXPECT_EQ(Keys(out), std::vector<KeyWord>{kKeyCtrlLeft});
  EXPECT_FALSE(map.Pending());

  const struct {
    const char* bytes;
    std::vector<KeyWord> keys;
  } expired[] = {
      {"\033", {kKeyEsc}},
      {"\033\033", {kKeyEsc, kKeyEsc}},
      {"\033O", {0x1800}},  // Alt-O
      {"\033[", {}},
      {"\033[1;5", {}},
      {"\033\033[", {}},
      {"\xc3", {}},
      {"a\033", {0x1E61, kKeyEsc}},
  };
  for (const auto& c : expired) {
    std::deque<KeyWord> got;
    map.Feed(c.bytes, got);
    EXPECT_TRUE(map.Pending()) << c.bytes + 1;
    map.Expire(got);
    EXPECT_FALSE(map.Pending());
    EXPECT_EQ(Keys(got), c.keys) << "bytes " << c.bytes + 1;
  }
  // Bytes typed ahead are forgotten.
  map.Feed("\033[1", out);
  map.Clear();
  out.clear();
  map.Feed("x", out);
  EXPECT_EQ(Keys(out), std::vector<KeyWord>{kX});
}

TEST(KeyMap, TheTerminalsDescriptionComesFirst) {
  const std::map<std::string, std::string> description = {
      {"kf5", "\033Ot"},    // VT100: a keypad key that its description calls F5
      {"kcuu1", "\033!u"},  // a sequence of no standard form
      {"kspd", "\x1a"},     // Ctrl-Z named a suspend key
      {"kLFT5", "\033Od"}, {"kUP5", "\033Oa"}, {"kf13", "\033[25~"},
  };
  KeyMap map = KeyMap::ForTerminal([&](const char* name) -> const char* {
    const auto it = description.find(name);
    return it == description.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(Decode(map, "\033Otx"), (std::vector<KeyWord>{kF5, kX}));
  EXPECT_EQ(Decode(map, "\033!ux"), (std::vector<KeyWord>{kKeyUp, kX}));
  EXPECT_EQ(Decode(map, "\x1a"), (std::vector<KeyWord>{kCtrlZ}));
  EXPECT_EQ(Decode(map, "\033Od\033Oa\033[25~x"), (std::vector<KeyWord>{kKeyCtrlLeft, kX}));
  // Its sequences wait for their ends too.
  std::deque<KeyWord> out;
  map.Feed("\033!", out);
  EXPECT_TRUE(map.Pending());
  map.Feed("u", out);
  EXPECT_EQ(Keys(out), std::vector<KeyWord>{kKeyUp});
  // Without it, the same bytes are Alt-! (nothing) and a u.
  KeyMap standard;
  EXPECT_EQ(Decode(standard, "\033!u"), std::vector<KeyWord>{0x1675});
}

TEST(KeyMap, OnlyThePcKeysTheProgramsKnowAreDelivered) {
  const struct {
    KeyWord word;
    bool delivered;
  } cases[] = {
      {kKeyF1, true},
      {kKeyF10, true},
      {kKeyHome, true},
      {kKeyDel, true},
      {kKeyCtrlLeft, true},
      {kKeyCtrlRight, true},
      {kAltX, true},
      {0x1000, true} /* Alt-Q */,
      {0x3200, true} /* Alt-M */,
      {0x0084, true},
      {kKeyEsc, true},
      {0x8500, false} /* F11 */,
      {0x5400, false} /* Shift-F1 */,
      {0x6800, false} /* Alt-F1 */,
      {0x8400, false} /* Ctrl-PgUp: key code 4, Ctrl-D */,
      {0x7700, false} /* Ctrl-Home */,
      {0x7800, false} /* Alt-1 */,
      {0x0F00, false} /* Shift-Tab */,
      {0x4C00, false} /* keypad 5 */,
      {0x0300, false} /* Ctrl-@ */,
      {0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeyMap::Delivered(c.word), c.delivered) << std::hex << c.word;
}

// The real decoding: bytes typed into a pseudo-terminal come out of the
// terminal backend as KeyWords, for each terminal type with its own
// description: what tmux and xterm-like terminals send, and what each type
// sends natively.
std::unique_ptr<TerminalBackend> OpenOn(PseudoTerminal& pty, const char* term, std::string& error) {
  TerminalBackend::Setup setup;
  setup.in_fd = setup.out_fd = pty.SlaveFd();
  setup.term = term;
  return TerminalBackend::Open(setup, error);
}

// Types `bytes` and an x, and returns the keys up to the x (or what came in
// two seconds).
std::vector<KeyWord> TypeAndRead(PseudoTerminal& pty, TerminalBackend& backend,
                                 const std::string& bytes) {
  pty.Type(bytes + "x");
  std::deque<KeyWord> got;
  const auto start = std::chrono::steady_clock::now();
  while ((got.empty() || got.back() != kX) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    backend.WaitInput(50);
    backend.PollKeys(got);
  }
  if (!got.empty() && got.back() == kX) got.pop_back();
  return Keys(got);
}

struct Typed {
  std::string bytes;
  std::vector<KeyWord> keys;
};

// What each terminal type sends by its description.
const std::map<std::string, std::vector<Typed>> kNative = {
    {"xterm",
     {{"\033OH", {kKeyHome}},
      {"\033OF", {kKeyEnd}},
      {"\033OP", {kKeyF1}},
      {"\033[1;2P", {}},
      {"\033[1;2H", {}},
      {"\033[3;5~", {}},
      {"\033Ow", {kKeyHome}}}},
    {"screen", {{"\033[1~", {kKeyHome}}, {"\033[4~", {kKeyEnd}}, {"\033OP", {kKeyF1}}}},
    {"linux",
     {{"\033[[A", {kKeyF1}},
      {"\033[[E", {kF5}},
      {"\033[1~", {kKeyHome}},
      {"\033[4~", {kKeyEnd}},
      {"\033[25~", {}},
      {"\033\t", {}},
      {"\x1a", {kCtrlZ}}}},
    {"vt100",
     {{"\033OP", {kKeyF1}},
      {"\033Ot", {kF5}},
      {"\033Ox", {kKeyF10}},
      {"\033Or", {}},
      {"\033Oq", {kKeyHome}},
      {"\b", {0x0E08}}}},
    {"rxvt-unicode",
     {{"\033[11~", {kKeyF1}},
      {"\033[7~", {kKeyHome}},
      {"\033[8~", {kKeyEnd}},
      {"\033[a", {}},
      {"\033Oa", {}},
      {"\033Od", {kKeyCtrlLeft}},
      {"\033Oc", {kKeyCtrlRight}},
      {"\033[2$", {}},
      {"\033[7^", {}},
      {"\033[7@", {}},
      {"\033\033[A", {}},
      {"\033[23$", {}}}},
};

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, SequencesBecomePcKeysOrNothing) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.Ok());
  std::string error;
  auto backend = OpenOn(pty, GetParam(), error);
  ASSERT_TRUE(backend) << error;
  // What tmux sends whatever TERM says, as xterm-like terminals do.
  std::vector<Typed> cases = {
      {"\033[A", {kKeyUp}},
      {"\033OB", {kKeyDown}},
      {"\033[D", {kKeyLeft}},
      {"\033OC", {kKeyRight}},
      {"\033[1~", {kKeyHome}},
      {"\033[4~", {kKeyEnd}},
      {"\033[5~", {kKeyPgUp}},
      {"\033[6~", {kKeyPgDn}},
      {"\033[2~", {kKeyIns}},
      {"\033[3~", {kKeyDel}},
      {"\033OP", {kKeyF1}},
      {"\033[21~", {kKeyF10}},
      {"\033[1;5D", {kKeyCtrlLeft}},
      {"\033[1;5C", {kKeyCtrlRight}},
      {"\033x", {kAltX}},
      {"\r", {kKeyEnter}},
      {"\021c", {0x1011, 0x2E63}},
      {"\x7f", {0x0E08}},
      {"\xc3\xa4", {0x0084}},
      {"a\033[Ab", {0x1E61, kKeyUp, 0x3062}},
      {"\x1a", {kCtrlZ}},
      // Shift, Ctrl and Alt with the cursor block and the function keys,
      // F11 and F12: nothing.
      {"\033[1;2D", {}},
      {"\033[1;2C", {}},
      {"\033[1;2A", {}},
      {"\033[1;2B", {}},
      {"\033[1;5A", {}},
      {"\033[1;5B", {}},
      {"\033[1;3D", {}},
      {"\033[1;3A", {}},
      {"\033[1;2H", {}},
      {"\033[1;5H", {}},
      {"\033[1;3F", {}},
      {"\033[5;2~", {}},
      {"\033[6;5~", {}},
      {"\033[2;2~", {}},
      {"\033[3;5~", {}},
      {"\033[1;2P", {}},
      {"\033[1;5P", {}},
      {"\033[1;3P", {}},
      {"\033[15;2~", {}},
      {"\033[23~", {}},
      {"\033[24~", {}},
      {"\033[24;2~", {}},
      {"\033[Z", {}},
  };
  const std::string term = GetParam();
  for (const auto& [prefix, native] : kNative) {
    if (term.rfind(prefix, 0) == 0) cases.insert(cases.end(), native.begin(), native.end());
  }
  for (const Typed& c : cases)
    EXPECT_EQ(TypeAndRead(pty, *backend, c.bytes), c.keys)
        << term << ": bytes " << c.bytes.substr(1);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalKeys, ::tavo::testing::AllTerminalTypes(),
                         ::tavo::testing::TerminalTypeName);

TEST(TerminalKeys, KeysTypedBeforeTheStartAreThrownAway) {
  PseudoTerminal pty(25, 80);
  pty.Type("abc\033[A");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string error;
  auto backend = OpenOn(pty, "xterm-256color", error);
  ASSERT_TRUE(backend) << error;
  backend->DiscardInput();
  EXPECT_EQ(TypeAndRead(pty, *backend, "q"), std::vector<KeyWord>{0x1071});
}

TEST(TerminalKeys, EscapeAndALaterLetterStayTwoKeys) {
  PseudoTerminal pty(25, 80);
  std::string error;
  auto backend = OpenOn(pty, "xterm-256color", error);
  ASSERT_TRUE(backend) << error;
  // The program is busy (waiting for time) while both keys come in.
  pty.Type("\033");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.Type("x");
  });
  backend->Sleep(300);
  later.join();
  std::deque<KeyWord> got;
  backend->PollKeys(got);
  EXPECT_EQ(Keys(got), (std::vector<KeyWord>{kKeyEsc, kX}));
}

TEST(TerminalKeys, LoneEscapeArrivesWithoutALongWait) {
  PseudoTerminal pty(25, 80);
  std::string error;
  auto backend = OpenOn(pty, "xterm-256color", error);
  ASSERT_TRUE(backend) << error;
  pty.Type("\033");
  const auto start = std::chrono::steady_clock::now();
  std::deque<KeyWord> got;
  while (got.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    backend->WaitInput(10);
    backend->PollKeys(got);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.front(), kKeyEsc);
  EXPECT_LT(waited, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tavo::platform
