// tvo as a user of other archivers runs it: a release holds what the
// installer keeps, a replacement is said, stored bytes never drive the
// terminal, the messages say what is wrong, and the archivers' habits work.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "common/packet_fixture.h"
#include "common/release_fixture.h"
#include "common/tvo_folder.h"
#include "common/tvo_run.h"

namespace tavo::archive::testing {
namespace {

namespace fs = std::filesystem;

std::string KeyText(std::string_view text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", KeyOf(text));
  return hex;
}

// The first byte of `text` that is a control character other than the line
// end, as its code; -1 when there is none.
int ControlByte(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return b;
  }
  return -1;
}

using TvoUserHabits = tavo::archive::testing::TvoInFolder;

// The installer keeps a snippet up to its first byte 26: a release refuses
// a file it would cut (or takes it with --force, keyed as it will be kept);
// a collection packet takes the file as it is.
TEST_F(TvoUserHabits, ReleaseItemsHoldWhatTheInstallerKeeps) {
  Make("cut.pas",
       "kept\x1a"
       "dropped");
  Make("whole.pas", "whole\x1a");
  Make("open.pas", "no end byte");
  Ran refused = tvo({"add", "REL.TVO", "whole.pas", "cut.pas", "--packet-name", "CRT.TVO"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "tvo: cut.pas: byte 26 (end of text) at offset 4 of 12: the installer keeps the text "
            "only up to it (--force stores it all the same)\n");
  EXPECT_FALSE(fs::exists(dir.host("REL.TVO")));

  Ran taken = tvo({"add", "REL.TVO", "whole.pas", "open.pas", "--packet-name", "CRT.TVO"});
  EXPECT_EQ(taken.exit_code, 0) << taken.err;
  Ran forced =
      tvo({"add", "REL.TVO", "cut.pas", "--packet-name", "CRT.TVO", "--force", "--key", "auto"});
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(forced.err,
            "tvo: cut.pas: warning: byte 26 (end of text) at offset 4 of 12: the installer keeps "
            "the text only up to it\n");
  const std::vector<std::string> lines = Lines(tvo({"list", "REL.TVO"}).out);
  ASSERT_EQ(lines.size(), 5u);
  // The keys of the texts the installer will store.
  EXPECT_NE(lines[0].find(" " + KeyText("kept\x1a") + " CRT.TVO"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" " + KeyText("no end byte\x1a") + " "), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" " + KeyText("whole\x1a") + " "), std::string::npos) << lines[2];

  EXPECT_EQ(tvo({"add", "CRT.TVO", "cut.pas"}).exit_code, 0) << "not a release";
  EXPECT_EQ(tvo({"cat", "CRT.TVO", "cut.pas"}).out,
            "kept\x1a"
            "dropped");
}

// A file that replaces an item is said; one meant for another packet
// replaces nothing unless asked; a file stored under another name keeps both.
TEST_F(TvoUserHabits, ReplacementsAreSaidAndAnotherPacketsItemIsKept) {
  Make("a/README", "for A\x1a");
  Make("b/README", "for B\x1a");
  Ran first = tvo({"add", "REL.TVO", "a/README", "--packet-name", "A.TVO"});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, "");
  const std::string packet = ReadFileBytes(dir.host("REL.TVO"));

  Ran other = tvo({"add", "REL.TVO", "b/README", "--packet-name", "B.TVO"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err,
            "tvo: b/README: would replace the item README of packet A.TVO with one of packet B.TVO "
            "(--replace-other allows it; to keep both, store the file under another name)\n");
  EXPECT_EQ(ReadFileBytes(dir.host("REL.TVO")), packet);

  Ran same = tvo({"add", "REL.TVO", "a/README", "--packet-name", "A.TVO", "--subject", "new"});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_EQ(same.out, "replaced README\n");

  fs::create_symlink("b/README", dir.host("README.B"));
  Ran renamed = tvo({"add", "REL.TVO", "README.B", "--packet-name", "B.TVO"});
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "");
  EXPECT_EQ(tvo({"cat", "REL.TVO", "README"}).out, "for A\x1a");
  EXPECT_EQ(tvo({"cat", "REL.TVO", "README.B"}).out, "for B\x1a");

  Ran asked = tvo({"add", "REL.TVO", "b/README", "--packet-name", "B.TVO", "--replace-other"});
  EXPECT_EQ(asked.exit_code, 0) << asked.err;
  EXPECT_EQ(asked.out, "replaced README\n");
  EXPECT_EQ(tvo({"cat", "REL.TVO", "README"}).out, "for B\x1a");
}

// Names, subjects and titles from a packet reach the terminal escaped in
// every locale, errors included; an extracted file's name holds no control
// character.
TEST_F(TvoUserHabits, StoredBytesNeverReachTheTerminalRaw) {
  const std::string evil = "EVIL\x1b]2;OWNED\x07.PAS";
  std::vector<ItemSample> items = NumberedItems(2);
  items[0].name = evil;
  items[0].subject = "\x1b[2J\rFORGED\nLINE";
  WriteFileBytes(dir.host("E.TVO"), PacketBytes(items, "TITLE\x1b[31m"));
  std::string damaged = PacketBytes(items);
  damaged[damaged.find(items[0].data)] ^= 1;
  WriteFileBytes(dir.host("D.TVO"), damaged);
  struct Case {
    const char* locale;
    std::string name, subject, title;
  } cases[] = {
      {"C", "EVIL\\x1B]2;OWNED\\x07.PAS", "\\x1B[2J\\x0DFORGED\\x0ALINE", "TITLE\\x1B[31m"},
      {"C.UTF-8", "EVIL←]2;OWNED•.PAS", "←[2J♪FORGED◙LINE", "TITLE←[31m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const How how{.input = "", .unprivileged = false, .locale = c.locale};
    Ran list = tvo({"list", "E.TVO"}, how);
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(ControlByte(list.out), -1);
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 4u) << list.out;
    EXPECT_EQ(lines[0].find("   1 " + c.name + " -tv0-"), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" TEST.TVO     " + c.subject), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2], "Title: " + c.title);
    Ran test = tvo({"test", "D.TVO"}, how);
    EXPECT_EQ(test.err, "tvo: D.TVO: item " + c.name + ": Bad CRC, file is probably corrupted\n");
  }
  fs::create_directories(dir.host("out"));
  Ran raw =
      tvo({"extract", "E.TVO", "-d", "out"}, {.input = "", .unprivileged = false, .locale = "C"});
  EXPECT_EQ(raw.exit_code, 1);
  EXPECT_EQ(raw.err,
            "tvo: EVIL\\x1B]2;OWNED\\x07.PAS: refused: the name holds the control character \\x1B "
            "(in a UTF-8 locale it is written as its code page 437 glyph)\n");
  Ran glyphs = tvo({"extract", "E.TVO", "-d", "out"});
  EXPECT_EQ(glyphs.exit_code, 0) << glyphs.err;
  EXPECT_EQ(glyphs.out, "EVIL←]2;OWNED•.PAS\n0002.PAS\n");
  for (const auto& entry : fs::directory_iterator(dir.host("out")))
    EXPECT_EQ(ControlByte(entry.path().filename().string()), -1) << entry.path();
}

// An LHarc header of one stored ("-lh0-") member named `name`.
std::string LhaArchive(const std::string& name, const std::string& data) {
  std::string h = "-lh0-";
  auto le = [&h](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  le(static_cast<std::uint32_t>(data.size()), 4);
  le(static_cast<std::uint32_t>(data.size()), 4);
  le((12 << 11) | (30 << 5), 2);
  le((15 << 9) | (2 << 5) | 1, 2);
  h += '\x20';  // attributes
  h += '\0';    // level 0
  h += static_cast<char>(name.size());
  h += name;
  le(Crc16Of(data), 2);
  unsigned sum = 0;
  for (const char c : h) sum += static_cast<unsigned char>(c);
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data +
         '\0';
}

// What is wrong, said in words: a file of another kind, a packet cut short,
// a name extract refuses, a date that was never stored.
TEST_F(TvoUserHabits, MessagesSayWhatIsWrong) {
  WriteFileBytes(dir.host("ARC.LZH"), LhaArchive("HELLO.TXT", "hello\r\n"));
  std::string out;
  ASSERT_EQ(
      installer::testing::Shell("lhasa t " + installer::testing::Quote(dir.host("ARC.LZH")), &out),
      0)
      << "the fixture is an LHA archive: " << out;
  WriteFileBytes(dir.host("TEXT.TVO"), "just some text\n");
  std::vector<ItemSample> items = NumberedItems(2);
  items[1].data = std::string(300, 'x');
  const std::string sound = PacketBytes(items);
  const std::size_t second = sound.find(items[1].data);
  WriteFileBytes(dir.host("DATA.TVO"), sound.substr(0, second + 100));
  WriteFileBytes(dir.host("HEAD.TVO"), sound.substr(0, second - 50));
  WriteFileBytes(dir.host("ITEMS.TVO"), sound.substr(0, second + 300));
  std::vector<ItemSample> odd = NumberedItems(3);
  odd[0].name = "SUB\\A.PAS";
  odd[1].name = "";
  odd[2].date = 0;
  WriteFileBytes(dir.host("ODD.TVO"), PacketBytes(odd));

  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"list", "ARC.LZH"}, "", "tvo: ARC.LZH: an LHA archive (method -lh0-), not a packet file\n"},
      {{"test", "ARC.LZH"}, "", "tvo: ARC.LZH: an LHA archive (method -lh0-), not a packet file\n"},
      {{"extract", "ARC.LZH"},
       "",
       "tvo: ARC.LZH: an LHA archive (method -lh0-), not a packet file\n"},
      {{"test", "TEXT.TVO"},
       "",
       "tvo: TEXT.TVO: not a packet file (no item header in its first 2048 bytes)\n"},
      {{"list", "DATA.TVO"},
       "   1 0001.PAS     -tv0-       46       46 1995-02-01 6206D281 TEST.TVO     SNIPPET 1\n"
       "   2 0002.PAS     -tv0-      300      300 1995-02-01 E4BCD2EC TEST.TVO     SNIPPET 2\n",
       "tvo: DATA.TVO: cut short: the file ends inside the packed data of item 2 (100 of its 300 "
       "bytes are there)\n"},
      {{"test", "DATA.TVO"},
       "",
       "tvo: DATA.TVO: cut short: the file ends inside the packed data of item 2 (100 of its 300 "
       "bytes are there)\n"},
      {{"test", "HEAD.TVO"},
       "",
       "tvo: HEAD.TVO: cut short: the file ends inside the header of item 2\n"},
      {{"test", "ITEMS.TVO"},
       "",
       "tvo: ITEMS.TVO: cut short: the file ends behind item 2, where the EndMarker and the "
       "trailer belong\n"},
      {{"extract", "ODD.TVO", "S*"},
       "",
       "tvo: SUB\\A.PAS: refused: the name holds a folder (only plain names are extracted; tvo cat "
       "writes the item anywhere)\n"},
      {{"extract", "ODD.TVO", ""}, "", "tvo: (empty name): refused: the name is empty\n"},
      {{"list", "ODD.TVO", "0003.PAS"},
       "   3 0003.PAS     -tv0-       47       47 -          4EE18E9C TEST.TVO     SNIPPET 3\n"
       "Title: TEST PACKET\nItems: 3\n",
       ""},
  };
  for (const Case& c : cases) {
    Ran run = tvo(c.args);
    EXPECT_EQ(run.exit_code, c.err.empty() ? 0 : 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
  }
  EXPECT_FALSE(fs::exists(dir.host("SUB\\A.PAS")));
}

// The short command names, extract making its directory, add pointing a
// directory's files out.
TEST_F(TvoUserHabits, ArchiverHabits) {
  WriteFileBytes(dir.host("P.TVO"), PacketBytes(NumberedItems(3)));
  Make("new.pas", "new\x1a");
  struct Case {
    std::vector<std::string> shorter, longer;
  } cases[] = {
      {{"l", "P.TVO"}, {"list", "P.TVO"}},
      {{"t", "P.TVO"}, {"test", "P.TVO"}},
      {{"p", "P.TVO", "0002.PAS"}, {"cat", "P.TVO", "0002.PAS"}},
  };
  for (const Case& c : cases) {
    Ran shorter = tvo(c.shorter), longer = tvo(c.longer);
    EXPECT_EQ(shorter.exit_code, 0) << c.shorter[0] << shorter.err;
    EXPECT_EQ(shorter.out, longer.out) << c.shorter[0];
    EXPECT_NE(shorter.out, "");
  }
  EXPECT_EQ(tvo({"a", "P.TVO", "new.pas"}).exit_code, 0);
  EXPECT_EQ(tvo({"d", "P.TVO", "0001.PAS"}).exit_code, 0);
  // An operand that reads like a short name is an operand.
  Make("x", "x\x1a");
  ASSERT_EQ(tvo({"a", "P.TVO", "x"}).exit_code, 0);
  EXPECT_EQ(tvo({"p", "P.TVO", "x"}).out, "x\x1a");
  EXPECT_EQ(tvo({"d", "P.TVO", "x"}).exit_code, 0);
  Ran made = tvo({"x", "P.TVO", "-d", "out/deeper"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "0002.PAS\n0003.PAS\nNEW.PAS\n");
  EXPECT_EQ(ReadFileBytes(dir.host("out/deeper/NEW.PAS")), "new\x1a");

  // A failed extract takes back the directories it made.
  std::string damaged = PacketBytes(NumberedItems(2));
  damaged[damaged.size() - kTrailerSize - 3] ^= 1;  // a byte of the last item's data
  WriteFileBytes(dir.host("BAD.TVO"), damaged);
  Ran failed = tvo({"extract", "BAD.TVO", "-d", "gone/too"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir.host("gone")));
}

}  // namespace
}  // namespace tavo::archive::testing
