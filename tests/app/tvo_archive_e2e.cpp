// The packet commands of the built tvo, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/crc.h"
#include "common/packet_fixture.h"
#include "common/tvo_folder.h"
#include "common/tvo_run.h"

namespace {

using tavo::archive::testing::How;
using tavo::archive::testing::ItemSample;
using tavo::archive::testing::kCannotDropRoot;
using tavo::archive::testing::Lines;
using tavo::archive::testing::PacketBytes;
using tavo::archive::testing::Ran;
using tavo::archive::testing::ReadFileBytes;
using tavo::archive::testing::TempFolder;
using tavo::archive::testing::Tvo;
using tavo::archive::testing::WriteFileBytes;

// Gives a key the way the key command prints it: eight upper-case hex digits, filled with zeros on
// the left. The bytes are hashed exactly as passed, so a caller who wants an installed text's key
// must put the byte 26 at its end itself.
std::string KeyText(std::string_view text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", tavo::archive::KeyOf(text));
  return hex;
}

using TvoArchive = tavo::archive::testing::TvoInFolder;

// Takes one packet through its whole life. Each step works on what the one before left in the
// folder, so the order matters: the first delete needs all three items, and the last one needs
// exactly ONE.PAS.
TEST_F(TvoArchive, AddListTestCatExtractDelete) {
  // The 6000 characters and the byte 26 make the 6001 bytes the listing must show. Because the
  // text already ends in 26, its key as a file and its key as an installed text are the same.
  const std::string text = tavo::archive::testing::SnippetText(6000) + "\x1a";
  WriteFileBytes(dir.host("first.pas"), text);
  WriteFileBytes(dir.host("one.pas"), "\x1a");
  // An empty file stays an item of 0 bytes in the packet; no end byte is added to what is stored.
  WriteFileBytes(dir.host("empty.pas"), "");
  Ran add =
      tvo({"add", "CRT.TVO", "first.pas", "one.pas", "empty.pas", "--subject", "Screen tricks",
           "--from", "Ann Author", "--title", "TAVO FILES AFTER : 11/27/94"});
  ASSERT_EQ(add.exit_code, 0) << add.err;

  Ran list = tvo({"list", "CRT.TVO"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  std::vector<std::string> lines = Lines(list.out);
  // Three items, the title and the count make five lines. This has to be an ASSERT, since the
  // checks below index into the vector.
  ASSERT_EQ(lines.size(), 5u) << list.out;
  // Stored-name order, upper case, without directory.
  EXPECT_NE(lines[0].find("EMPTY.PAS    -tv0-        0        0"), std::string::npos) << lines[0];
  // Only the method and the unpacked size are pinned for this item. The two tiny files can be
  // checked to the byte, because their packed and unpacked sizes are equal.
  EXPECT_NE(lines[1].find("FIRST.PAS    -tv1-"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" 6001 "), std::string::npos);
  EXPECT_NE(lines[1].find("CRT.TVO      Screen tricks"), std::string::npos);
  EXPECT_NE(lines[2].find("ONE.PAS      -tv0-        1        1"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "Title: TAVO FILES AFTER : 11/27/94");
  EXPECT_EQ(lines[4], "Items: 3");

  Ran key = tvo({"key", "first.pas"});
  ASSERT_EQ(key.exit_code, 0);
  // The key command prints the key, two spaces and the name, so the first eight characters are the
  // key alone.
  EXPECT_NE(lines[1].find(key.out.substr(0, 8)), std::string::npos)
      << "listed key is the file's key";

  Ran test = tvo({"test", "CRT.TVO"});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.out, "CRT.TVO: ok, 3 items\n");

  Ran cat = tvo({"cat", "CRT.TVO", "first.pas"});
  EXPECT_EQ(cat.exit_code, 0) << cat.err;
  // The operand was in lower case while the item is stored as FIRST.PAS, so this also shows that
  // case is ignored when an item is looked up.
  EXPECT_EQ(cat.out, text);

  ASSERT_EQ(mkdir(dir.host("out").c_str(), 0755), 0);
  Ran extract = tvo({"extract", "CRT.TVO", "*.PAS", "-d", "out"});
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(ReadFileBytes(dir.host("out/FIRST.PAS")), text);
  EXPECT_EQ(ReadFileBytes(dir.host("out/EMPTY.PAS")), "");

  // The two masks select FIRST.PAS and EMPTY.PAS. ONE.PAS must survive, which leaves three lines
  // to list: one item, the title and the count.
  Ran del = tvo({"delete", "CRT.TVO", "FIRST.PAS", "E*.*"});
  EXPECT_EQ(del.exit_code, 0) << del.err;
  lines = Lines(tvo({"list", "CRT.TVO"}).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("ONE.PAS"), std::string::npos);
  EXPECT_EQ(lines[2], "Items: 1");
  EXPECT_EQ(tvo({"test", "CRT.TVO"}).exit_code, 0);

  // A packet without items cannot be opened again, so the last delete removes it.
  Ran last = tvo({"delete", "CRT.TVO", "*.*"});
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(last.out, "CRT.TVO: no items left, packet removed\n");
  EXPECT_FALSE(std::filesystem::exists(dir.host("CRT.TVO")));
}

// The files of one add are packed side by side on all cores, each into its
// own stream: the packet holds the bytes of packing them one after the other
// on one core, whatever thread packed which file, large files included.
TEST_F(TvoArchive, AddOnManyThreadsGivesTheBytesOfOneThread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Asks for the cores this process may use, which can be fewer than the machine has. The pinned
  // run below has to choose its core from this set.
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one core only: there are no threads to compare";
  std::vector<std::string> args = {"add", "MANY.TVO"};
  for (unsigned i = 0; i < 60; ++i) {
    // Sizes from a few bytes to beyond where one item's search is threaded.
    const std::size_t size = i == 7 ? 700000 : 1 + (i * 7919) % 30000;
    // Every third file, from i = 0 on, is a .bin with poorly packing text; the others are .pas
    // files that pack well. The large file, i = 7, is one of the latter. For the rest the size
    // jumps about: i = 1 gives 7920 bytes, i = 4 gives 1677.
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".pas");
    WriteFileBytes(dir.host(name),
                   tavo::archive::testing::SnippetText(size, i + 1,
                                                       i % 3 == 0 ? tavo::testing::Packing::kPoorly
                                                                  : tavo::testing::Packing::kWell));
    // Both runs start one folder below the files, so the same argument list serves for both.
    args.push_back("../" + name);
  }
  // Two folders let both packets be called MANY.TVO. The packet's file name goes into the headers
  // by default, so two different names would make the bytes differ for a reason that has nothing
  // to do with threads.
  ASSERT_EQ(mkdir(dir.host("all").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.host("one").c_str(), 0755), 0);
  Ran all = Tvo(dir.host("all"), args);
  ASSERT_EQ(all.exit_code, 0) << all.err;
  // The run on one core: a thread of its own allowed on one core only, from
  // which the program starts with that affinity.
  Ran one;
  std::thread pinned([&] {
    // Core 0 need not be in the allowed set, so the lowest allowed one is searched for: with cores
    // 2 and 3 allowed, the loop stops at 2. It must end, since at least two cores are set.
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(cpu, &single);
    // A pid of 0 means the calling thread alone. The program started from it inherits the single
    // core, while the test's main thread keeps all of its own.
    ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
    one = Tvo(dir.host("one"), args);
  });
  // The thread writes its result through a reference, so it must have ended before the result is
  // read.
  pinned.join();
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::string bytes = ReadFileBytes(dir.host("all/MANY.TVO"));
  EXPECT_EQ(bytes.size(), ReadFileBytes(dir.host("one/MANY.TVO")).size());
  // Compared inside EXPECT_TRUE so that a failure does not print two large binary packets; the
  // size check above gives the readable hint.
  EXPECT_TRUE(bytes == ReadFileBytes(dir.host("one/MANY.TVO")));
  // Equal bytes could still be equally wrong. With --exact the test also asks that each item has
  // the packed form this encoder gives.
  Ran test = Tvo(dir.host("all"), {"test", "--exact", "MANY.TVO"});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
}

// Both options replace a value that add would otherwise work out itself: the key from the text,
// and the packet name from the file name X.TVO. The key is given in lower case and listed in upper
// case.
TEST_F(TvoArchive, AddOptionsFillTheHeaders) {
  WriteFileBytes(dir.host("a.pas"), "a\x1a");
  ASSERT_EQ(
      tvo({"add", "X.TVO", "a.pas", "--key", "00c0ffee", "--packet-name", "DOS.TVO"}).exit_code, 0);
  std::string line = Lines(tvo({"list", "X.TVO"}).out).at(0);
  EXPECT_NE(line.find("00C0FFEE DOS.TVO"), std::string::npos) << line;
  Ran bad = tvo({"add", "X.TVO", "a.pas", "--key", "xyz"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "tvo: --key: expected auto or 1 to 8 hex digits\n");
}

// The key is that of the text as the installer stores it: up to and
// including the first byte 26, one appended where there is none.
TEST_F(TvoArchive, KeyIsTheJamcrcOfTheInstalledText) {
  WriteFileBytes(dir.host("nine"), "123456789");  // CRC-32/JAMCRC check value 340BC6D9
  Ran key = tvo({"key", "nine"});
  EXPECT_EQ(key.exit_code, 0);
  // The file has no byte 26, so the expected key covers ten bytes, the nine digits and the
  // appended 26. It is therefore not the check value of the nine digits alone.
  const std::string nine_key = KeyText("123456789\x1a");
  EXPECT_EQ(key.out, nine_key + "  nine\n");
  // The operand - reads standard input. This input brings its own byte 26, so nothing is appended
  // and the key equals that of the file without one.
  Ran piped = tvo({"key", "-"}, {.input = "123456789\x1a", .unprivileged = false});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, nine_key + "  -\n");
  // Each row pairs a file's bytes with the part that is keyed: the five bytes ab, 26, cd count as
  // the three bytes ab, 26. Some literals are split after \x1a because c and d are hex digits and
  // would otherwise be read as part of the escape.
  struct Case {
    const char* bytes;
    std::size_t size;
    const char* installed;
    std::size_t installed_size;
  } cases[] = {
      {"", 0, "\x1a", 1},
      {"\x1a", 1, "\x1a", 1},
      {"ab\x1a", 3, "ab\x1a", 3},
      {"ab\x1a\x1a", 4, "ab\x1a", 3},
      {"ab\x1a"
       "cd",
       5, "ab\x1a", 3},
      {"\x1a"
       "cd",
       3, "\x1a", 1},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.host("f"), std::string(c.bytes, c.size));
    EXPECT_EQ(tvo({"key", "f"}).out, KeyText(std::string(c.installed, c.installed_size)) + "  f\n")
        << c.size;
  }
  // An installed item's text keys to its stored key.
  WriteFileBytes(dir.host("plain.pas"), "no end byte");
  ASSERT_EQ(tvo({"add", "K.TVO", "plain.pas"}).exit_code, 0);
  const std::string listed = Lines(tvo({"list", "K.TVO"}).out).at(0);
  WriteFileBytes(dir.host("installed.pas"), "no end byte\x1a");
  // The spaces on both sides make the eight digits match as a whole column. The packet was made
  // from the file without an end byte, yet its stored key is that of the text with one.
  EXPECT_NE(listed.find(" " + tvo({"key", "installed.pas"}).out.substr(0, 8) + " "),
            std::string::npos)
      << listed;
}

TEST_F(TvoArchive, ErrorsNameTheFileAndUseTheStatusTexts) {
  std::vector<ItemSample> items = tavo::archive::testing::NumberedItems(2);
  WriteFileBytes(dir.host("GOOD.TVO"), PacketBytes(items));
  std::string bad = PacketBytes(items);
  // The Subject's length byte is at offset 38 and its characters start at 39, so this is the 22nd
  // character. The change must be caught by the header's own check, before any data is read.
  bad[60] ^= 1;  // a character of the first Subject
  WriteFileBytes(dir.host("BAD.TVO"), bad);
  std::string bad_data = PacketBytes(items);
  // The items' data stands unpacked in the packet, so it can be found by searching. The header
  // stays intact, and the error therefore names the item instead of its header.
  bad_data[bad_data.find(items[1].data)] ^= 1;  // a byte of the second item's data
  WriteFileBytes(dir.host("BADDATA.TVO"), bad_data);
  const std::string good = PacketBytes(items);
  WriteFileBytes(dir.host("CUT.TVO"), good.substr(0, good.size() - 10));  // the trailer cut short
  ASSERT_EQ(mkdir(dir.host("dir.tvo").c_str(), 0755), 0);

  // Every row must fail with exit code 1 and exactly this text. The rows share one folder, which
  // works only as long as no refused command changes a file; the checks after the loop make sure
  // of that.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list", "NOPE.TVO"}, "tvo: NOPE.TVO: No such file or directory\n"},
      {{"list", "BAD.TVO"}, "tvo: BAD.TVO: header of item 1: Bad archive file format\n"},
      {{"test", "GOOD.TVO", "BAD.TVO"},
       "tvo: BAD.TVO: header of item 1: Bad archive file format\n"},
      {{"test", "BADDATA.TVO"},
       "tvo: BADDATA.TVO: item 0002.PAS: Bad CRC, file is probably corrupted\n"},
      {{"test", "CUT.TVO"}, "tvo: CUT.TVO: trailer: cut short by 10 bytes\n"},
      {{"list", "CUT.TVO"}, "tvo: CUT.TVO: trailer: cut short by 10 bytes\n"},
      {{"cat", "GOOD.TVO", "0009.PAS"}, "tvo: GOOD.TVO: no item matches 0009.PAS\n"},
      {{"cat", "BADDATA.TVO", "0002.PAS"}, "tvo: 0002.PAS: Bad CRC, file is probably corrupted\n"},
      {{"extract", "GOOD.TVO", "X*.*", "Y.PAS"}, "tvo: GOOD.TVO: no item matches X*.* Y.PAS\n"},
      {{"extract", "GOOD.TVO", "-d", "GOOD.TVO"}, "tvo: GOOD.TVO: Not a directory\n"},
      {{"add", "GOOD.TVO", "missing.pas"}, "tvo: missing.pas: No such file or directory\n"},
      {{"delete", "GOOD.TVO", "0009.PAS"}, "tvo: GOOD.TVO: no item matches 0009.PAS\n"},
      {{"list", "dir.tvo"}, "tvo: dir.tvo: Is a directory\n"},
      {{"test", "dir.tvo"}, "tvo: dir.tvo: Is a directory\n"},
      {{"cat", "dir.tvo", "A"}, "tvo: dir.tvo: Is a directory\n"},
      {{"add", "dir.tvo", "GOOD.TVO"}, "tvo: dir.tvo: Is a directory\n"},
      {{"add", "GOOD.TVO", "dir.tvo"},
       "tvo: dir.tvo: Is a directory; to add the files in it, name them: tvo add GOOD.TVO "
       "dir.tvo/*\n"},
      {{"key", "dir.tvo"}, "tvo: dir.tvo: Is a directory\n"},
  };
  for (const Case& c : cases) {
    Ran run = tvo(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // The sound packet is still reported on standard output, although the next one makes the whole
  // command fail.
  EXPECT_EQ(tvo({"test", "GOOD.TVO", "BAD.TVO"}).out, "GOOD.TVO: ok, 2 items\n");
  // A damaged item's bytes never reach standard output.
  EXPECT_EQ(tvo({"cat", "BADDATA.TVO", "0002.PAS"}).out, "");
  // A cut trailer: the items are listed, the title and count are not.
  std::vector<std::string> cut = Lines(tvo({"list", "CUT.TVO"}).out);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_NE(cut[1].find("0002.PAS"), std::string::npos) << cut[1];
  EXPECT_EQ(ReadFileBytes(dir.host("GOOD.TVO")), PacketBytes(items));
  // Nothing was added by the refused commands: no NOPE.TVO and no leftover temporary file.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"BAD.TVO", "BADDATA.TVO", "CUT.TVO", "GOOD.TVO", "dir.tvo"}));
}

// Reading needs no right to write: list, test, cat and extract work on a
// read-only packet for an ordinary user (root ignores the mode, so the
// commands give up root first).
TEST_F(TvoArchive, ReadOnlyPacketsCanBeRead) {
  std::vector<ItemSample> items = tavo::archive::testing::NumberedItems(2);
  WriteFileBytes(dir.host("RO.TVO"), PacketBytes(items));
  ASSERT_EQ(chmod(dir.host("RO.TVO").c_str(), 0444), 0);
  // Lets the user nobody enter the test's folder, but not create or remove anything in it.
  ASSERT_EQ(chmod(dir.host().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.host("out").c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so 0777 might become 0755 and nobody could
  // not write there. chmod sets it in full.
  ASSERT_EQ(chmod(dir.host("out").c_str(), 0777), 0);
  const How as_user{.input = "", .unprivileged = true};
  Ran list = tvo({"list", "RO.TVO"}, as_user);
  // The first run also shows whether the switch to nobody works here at all; if not, the test is
  // skipped and does not fail.
  if (list.exit_code == kCannotDropRoot) GTEST_SKIP() << "cannot give up root for the user nobody";
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(Lines(list.out).size(), 4u) << list.out;
  Ran test = tvo({"test", "RO.TVO"}, as_user);
  EXPECT_EQ(test.exit_code, 0) << test.err;
  Ran cat = tvo({"cat", "RO.TVO", "0002.PAS"}, as_user);
  EXPECT_EQ(cat.exit_code, 0) << cat.err;
  EXPECT_EQ(cat.out, items[1].data);
  Ran extract = tvo({"extract", "RO.TVO", "-d", "out"}, as_user);
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(ReadFileBytes(dir.host("out/0001.PAS")), items[0].data);
  // Changing it is refused, and the packet stays as it was.
  Ran del = tvo({"delete", "RO.TVO", "0001.PAS"}, as_user);
  EXPECT_EQ(del.exit_code, 1);
  EXPECT_EQ(del.err, "tvo: RO.TVO: Permission denied\n");
  EXPECT_EQ(ReadFileBytes(dir.host("RO.TVO")), PacketBytes(items));
}

TEST_F(TvoArchive, ExtractStaysInsideTheDirectoryAndOverwritesOnlyWithForce) {
  std::vector<ItemSample> items = tavo::archive::testing::NumberedItems(2);
  // The name is changed before the packet is built, so the packet is sound in itself and the name
  // is the only thing left to refuse.
  items[1].name = "..\\EVIL.PAS";
  WriteFileBytes(dir.host("E.TVO"), PacketBytes(items));
  ASSERT_EQ(mkdir(dir.host("out").c_str(), 0755), 0);
  Ran evil = tvo({"extract", "E.TVO", "-d", "out"});
  EXPECT_EQ(evil.exit_code, 1);
  EXPECT_EQ(evil.err,
            "tvo: ..\\EVIL.PAS: refused: the name holds a folder (only plain names are extracted; "
            "tvo cat writes the item anywhere)\n");
  // The backslash is no separator on the host, but the name must not be turned into a path to the
  // folder above either.
  EXPECT_FALSE(std::filesystem::exists(dir.host("EVIL.PAS")));
  EXPECT_FALSE(std::filesystem::exists(dir.host("out/0001.PAS")))
      << "nothing is written when any item fails";

  // This single item is the same as the first of the two above, which is why items[0] serves for
  // the comparison at the end.
  WriteFileBytes(dir.host("G.TVO"), PacketBytes(tavo::archive::testing::NumberedItems(1)));
  WriteFileBytes(dir.host("out/0001.PAS"), "mine");
  Ran keep = tvo({"extract", "G.TVO", "-d", "out"});
  EXPECT_EQ(keep.exit_code, 1);
  EXPECT_EQ(keep.err, "tvo: 0001.PAS: exists (use --force to overwrite)\n");
  // The refusal must come before the file is opened for writing, or the user's text would already
  // be lost.
  EXPECT_EQ(ReadFileBytes(dir.host("out/0001.PAS")), "mine");
  EXPECT_EQ(tvo({"extract", "G.TVO", "-d", "out", "--force"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir.host("out/0001.PAS")), items[0].data);
}

// Covers the seven full command names and the six short forms; key has no short form in this list.
TEST_F(TvoArchive, EveryCommandHasHelp) {
  for (const char* command :
       {"list", "test", "extract", "cat", "add", "delete", "key", "l", "t", "x", "p", "a", "d"}) {
    Ran help = tvo({command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << command;
  }
  // A command without its packet operand is an error, unlike the same command asked for help.
  EXPECT_EQ(tvo({"list"}).exit_code, 1);
}

}  // namespace
