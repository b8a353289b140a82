#include "platform/key_map.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/pseudo_terminal.h"
#include "platform/terminal_backend.h"

namespace tavo::platform {
namespace {

TEST(KeyMap, TypedCharacters) {
  const struct {
    char32_t ch;
    KeyWord word;
  } cases[] = {
      {U'a', 0x1E61}, {U'A', 0x1E41}, {U'x', 0x2D78}, {U'1', 0x0231}, {U'!', 0x0221},
      {U' ', 0x3920}, {U'/', 0x352F}, {U'~', 0x297E}, {13, 0x1C0D},   {27, 0x011B},
      {9, 0x0F09},    {8, 0x0E08},    {127, 0x0E08},  {1, 0x1E01},    {17, 0x1011},
      {18, 0x1312},   {26, 0x2C1A},   {U'\u00e4', 0x0084},            {U'\u2592', 0x00B1},
      {0x20AC, 0},    {U'\u2190', 0},   {U'\u266A', 0},  {U'\u2022', 0},  {U'\u2302', 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyMap::FromChar(c.ch), c.word) << std::hex << int(c.ch);
}

TEST(KeyMap, AltKeysAndKeyCodes) {
  EXPECT_EQ(KeyMap::AltOf(U'x'), 0x2D00);
  EXPECT_EQ(KeyMap::AltOf(U'X'), 0x2D00);
  EXPECT_EQ(KeyCodeOf(KeyMap::AltOf(U'x')), 173);
  EXPECT_EQ(KeyMap::AltOf(U'1'), 0x7800);
  EXPECT_EQ(KeyMap::AltOf(U'0'), 0x8100);
  EXPECT_EQ(KeyMap::AltOf(U'!'), 0);
  EXPECT_EQ(KeyCodeOf(kKeyUp), 200);
  EXPECT_EQ(KeyCodeOf(kKeyCtrlLeft), 243);
  EXPECT_EQ(KeyCodeOf(kKeyCtrlRight), 244);
  EXPECT_EQ(KeyCodeOf(kKeyEnter), 13);
  EXPECT_EQ(KeyCodeOf(0), 0);
}

TEST(KeyMap, EscapeDirectlyFollowedByACharacterIsAlt) {
  KeyMap map;
  map.Add(1000, kKeyUp);
  const TermEvent esc{false, 27};
  const struct {
    std::vector<TermEvent> in;
    std::vector<KeyWord> out;
  } cases[] = {
      {{esc, {false, 'x'}}, {0x2D00}},
      {{esc}, {kKeyEsc}},
      {{esc, esc}, {kKeyEsc, kKeyEsc}},
      {{esc, {true, 1000}}, {kKeyEsc, kKeyUp}},
      {{{false, 'a'}, esc, {false, '!'}}, {0x1E61, kKeyEsc, 0x0221}},
      {{{true, 999}, {false, 'b'}}, {0x3062}},  // unknown key codes are dropped
      {{{true, kLoneEscape}, {false, 'x'}}, {kKeyEsc, 0x2D78}},
  };
  for (const auto& c : cases) {
    std::deque<KeyWord> got;
    map.Decode(c.in, got);
    EXPECT_EQ(std::vector<KeyWord>(got.begin(), got.end()), c.out);
  }
}

TEST(KeyMap, EnhancedKeysWhoseCodesWouldWrapAreNotDelivered) {
  KeyMap map;
  const KeyWord words[] = {0x8D00 /* Ctrl-Up: 13 */, 0x9B00 /* Alt-Left: 27 */,
                           0xA000 /* Alt-Down: 32 */, 0x8500 /* F11 */,
                           0x8400 /* Ctrl-PgUp */,    kKeyCtrlLeft};
  std::vector<TermEvent> events;
  for (int i = 0; i < 6; ++i) {
    map.Add(1000 + i, words[i]);
    events.push_back({true, 1000 + i});
  }
  std::deque<KeyWord> got;
  map.Decode(events, got);
  EXPECT_EQ(std::vector<KeyWord>(got.begin(), got.end()), (std::vector<KeyWord>{0x8400, kKeyCtrlLeft}));
}

// The real decoding: bytes typed into a pseudo-terminal come out of the
// terminal backend as KeyWords, for terminal types with and without the
// modified cursor keys in their description.
// A terminal backend on the slave side of `pty` for terminal type `term`.
std::unique_ptr<TerminalBackend> OpenOn(PseudoTerminal& pty, const char* term, std::string& error) {
  TerminalBackend::Setup setup;
  setup.in_fd = setup.out_fd = pty.SlaveFd();
  setup.term = term;
  return TerminalBackend::Open(setup, error);
}

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, SequencesBecomePcKeys) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.Ok());
  std::string error;
  auto backend = OpenOn(pty, GetParam(), error);
  ASSERT_TRUE(backend) << error;
  const struct {
    const char* bytes;
    std::vector<KeyWord> keys;
  } cases[] = {
      {"\033[A", {kKeyUp}},          {"\033[B", {kKeyDown}},
      {"\033[D", {kKeyLeft}},        {"\033[C", {kKeyRight}},
      {"\033[1;5D", {kKeyCtrlLeft}}, {"\033[1;5C", {kKeyCtrlRight}},
      {"\033[5~", {kKeyPgUp}},       {"\033[6~", {kKeyPgDn}},
      {"\033[2~", {kKeyIns}},        {"\033[3~", {kKeyDel}},
      {"\033x", {0x2D00}},           {"\033", {kKeyEsc}},
      {"\r", {kKeyEnter}},           {"\021c", {0x1011, 0x2E63}},
      {"\x7f", {0x0E08}},            {"\xc3\xa4", {0x0084}},
      {"a\033[Ab", {0x1E61, kKeyUp, 0x3062}},
      // Ctrl-Up, Alt-Left and F11 are swallowed whole.
      {"\033[1;5Aa", {0x1E61}},     {"\033[1;3Db", {0x3062}},
      {"\033[23~c", {0x2E63}},
  };
  for (const auto& c : cases) {
    pty.Type(c.bytes);
    std::deque<KeyWord> got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < c.keys.size() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      backend->WaitInput(50);
      backend->PollKeys(got);
    }
    EXPECT_EQ(std::vector<KeyWord>(got.begin(), got.end()), c.keys) << "bytes " << c.bytes + 1;
  }
}

// Home, End and the function keys differ between terminal types; each type
// is fed what it sends.
TEST_P(TerminalKeys, FunctionKeysOfTheTerminalType) {
  PseudoTerminal pty(25, 80);
  ASSERT_TRUE(pty.Ok());
  std::string error;
  auto backend = OpenOn(pty, GetParam(), error);
  ASSERT_TRUE(backend) << error;
  const bool xterm = std::string(GetParam()).rfind("xterm", 0) == 0;
  const struct {
    const char* bytes;
    KeyWord key;
  } cases[] = {
      {xterm ? "\033OP" : "\033OP", kKeyF1},        {xterm ? "\033[21~" : "\033[21~", 0x4400},
      {xterm ? "\033[H" : "\033[1~", kKeyHome},    {xterm ? "\033[F" : "\033[4~", kKeyEnd},
  };
  for (const auto& c : cases) {
    pty.Type(c.bytes);
    std::deque<KeyWord> got;
    for (int i = 0; i < 40 && got.empty(); ++i) {
      backend->WaitInput(50);
      backend->PollKeys(got);
    }
    ASSERT_EQ(got.size(), 1u) << "bytes " << c.bytes + 1;
    EXPECT_EQ(got.front(), c.key) << "bytes " << c.bytes + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalKeys,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen"));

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
  EXPECT_EQ(std::vector<KeyWord>(got.begin(), got.end()), (std::vector<KeyWord>{kKeyEsc, 0x2D78}));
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
