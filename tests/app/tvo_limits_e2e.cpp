// Limits that a packet's fields set, held by the built tvo whatever the
// packet or the input claims.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/packet_fixture.h"
#include "common/tvo_folder.h"
#include "common/tvo_run.h"

namespace {

using tavo::archive::testing::How;
using tavo::archive::testing::ItemSample;
using tavo::archive::testing::PacketBytes;
using tavo::archive::testing::Ran;
using tavo::archive::testing::ReadFileBytes;
using tavo::archive::testing::TempFolder;
using tavo::archive::testing::Tvo;
using tavo::archive::testing::WriteFileBytes;

// `count` empty items named by their number in hex: the smallest packet of
// that many items (about 190 bytes an item).
std::vector<ItemSample> EmptyItems(int count) {
  std::vector<ItemSample> items(static_cast<std::size_t>(count));
  char name[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%05X", i);
    items[static_cast<std::size_t>(i)].name = name;
  }
  return items;
}

using TvoLimits = tavo::archive::testing::TvoInFolder;

// The trailer counts in 16 bits: a packet takes no 65,536th item, and one
// that holds more (made by another program) is reported, never counted modulo 65,536.
TEST_F(TvoLimits, ItemCountStaysWithinTheTrailer) {
  const std::string full = PacketBytes(EmptyItems(65535));
  WriteFileBytes(dir.host("FULL.TVO"), full);
  WriteFileBytes(dir.host("more.pas"), "one more\x1a");
  Ran add = tvo({"add", "FULL.TVO", "more.pas"});
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_EQ(add.err, "tvo: FULL.TVO: Too many files in TAVO file\n");
  EXPECT_EQ(ReadFileBytes(dir.host("FULL.TVO")), full);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"FULL.TVO", "more.pas"}));
  EXPECT_EQ(tvo({"test", "FULL.TVO"}).out, "FULL.TVO: ok, 65535 items\n");

  WriteFileBytes(dir.host("OVER.TVO"), PacketBytes(EmptyItems(65536)));
  Ran test = tvo({"test", "OVER.TVO"});
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_EQ(test.out, "");
  EXPECT_EQ(test.err,
            "tvo: OVER.TVO: trailer: cannot count the 65536 items the packet holds (at most "
            "65535)\n");
}

// Sets the UnpackedSize of the header at `at` and its checksum to match.
void SetClaim(std::string& packet, std::size_t at, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) packet[at + 11 + i] = static_cast<char>(size >> (8 * i));
  const std::size_t length = static_cast<unsigned char>(packet[at]);
  unsigned sum = 0;
  for (std::size_t i = 2; i < length + 2; ++i) sum += static_cast<unsigned char>(packet[at + i]);
  packet[at + 1] = static_cast<char>(sum);
}

// An item whose header claims more than its packed bytes can give is damaged
// and refused before anything is unpacked or made room for: a 2 GB claim in
// a small packet ends at once with a clean message, also under a memory
// limit far below the claim.
TEST_F(TvoLimits, AClaimedSizeBeyondWhatThePackedBytesGiveIsRefused) {
  WriteFileBytes(dir.host("big.pas"), tavo::archive::testing::SnippetText(1800) + "\x1a");
  WriteFileBytes(dir.host("one.pas"), "\x1a");
  ASSERT_EQ(tvo({"add", "CLAIM.TVO", "big.pas", "one.pas"}).exit_code, 0);
  std::string packet = ReadFileBytes(dir.host("CLAIM.TVO"));
  const std::string sound = packet;
  ASSERT_EQ(packet.substr(2, 5), "-tv1-");
  SetClaim(packet, 0, 2000000000u);
  WriteFileBytes(dir.host("CLAIM.TVO"), packet);
  // The stored item behind it: one byte stored, two claimed.
  std::string stored = sound;
  std::uint32_t packed_size = 0;
  for (int i = 3; i >= 0; --i)
    packed_size =
        packed_size << 8 | static_cast<unsigned char>(sound[7 + static_cast<std::size_t>(i)]);
  const std::size_t second = static_cast<unsigned char>(sound[0]) + 2u + packed_size;
  ASSERT_EQ(stored.substr(second + 2, 5), "-tv0-");
  SetClaim(stored, second, 2);
  WriteFileBytes(dir.host("STORED.TVO"), stored);
  ASSERT_EQ(mkdir(dir.host("out").c_str(), 0755), 0);

  How limited;
  limited.address_space = 256u << 20;
  const std::string bad = "TAVO Header has bad file size\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"test", "CLAIM.TVO"}, "tvo: CLAIM.TVO: item BIG.PAS: " + bad},
      {{"test", "--exact", "CLAIM.TVO"}, "tvo: CLAIM.TVO: item BIG.PAS: " + bad},
      {{"cat", "CLAIM.TVO", "BIG.PAS"}, "tvo: BIG.PAS: " + bad},
      {{"extract", "CLAIM.TVO", "BIG.PAS", "-d", "out"}, "tvo: BIG.PAS: " + bad},
      {{"test", "STORED.TVO"}, "tvo: STORED.TVO: item ONE.PAS: " + bad},
      {{"cat", "STORED.TVO", "ONE.PAS"}, "tvo: ONE.PAS: " + bad},
  };
  for (const Case& c : cases) {
    Ran run = tvo(c.args, limited);
    EXPECT_EQ(run.exit_code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.out, "") << c.args[0] << " " << c.args[1];
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.host("out")));
  // The sound item beside it is still read.
  EXPECT_EQ(tvo({"cat", "CLAIM.TVO", "ONE.PAS"}, limited).out, "\x1a");
}

// A pipe or a FIFO gives its bytes once: what was read and keyed is what is
// packed, not an empty item under the key of the full text.
TEST_F(TvoLimits, APipeAndAFifoAreStoredAsTheyWereRead) {
  const std::string text = tavo::archive::testing::SnippetText(9000) + "\x1a";
  WriteFileBytes(dir.host("text"), text);
  const std::string tvo_path = std::string(TAVO_BIN_DIR) + "/tvo";
  // The shell's process substitution names the pipe /dev/fd/N.
  const std::string command = "cd '" + dir.host() + "' && '" + tvo_path +
                              "' add PIPE.TVO <(cat text) --subject piped >/dev/null 2>&1";
  ASSERT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0);
  Ran key = tvo({"key", "text"});
  ASSERT_EQ(key.exit_code, 0);
  ASSERT_EQ(mkfifo(dir.host("fifo.pas").c_str(), 0600), 0);
  pid_t writer = fork();
  if (writer == 0) {
    std::FILE* f = std::fopen(dir.host("fifo.pas").c_str(), "wb");
    if (f == nullptr) _exit(1);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    _exit(0);
  }
  Ran add = tvo({"add", "FIFO.TVO", "fifo.pas"});
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_EQ(add.exit_code, 0) << add.err;
  for (const char* packet : {"PIPE.TVO", "FIFO.TVO"}) {
    EXPECT_EQ(tvo({"test", packet}).exit_code, 0) << packet;
    std::vector<std::string> lines = tavo::archive::testing::Lines(tvo({"list", packet}).out);
    ASSERT_EQ(lines.size(), 3u) << packet;
    EXPECT_NE(lines[0].find(" " + std::to_string(text.size()) + " "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(key.out.substr(0, 8)), std::string::npos) << lines[0];
    Ran cat = tvo({"cat", packet, "*"});
    EXPECT_EQ(cat.exit_code, 0) << cat.err;
    EXPECT_TRUE(cat.out == text) << packet << ": " << cat.out.size() << " bytes";
  }
}

// The files of one add are read on all cores, a pipe or a FIFO only in its
// turn: after a file that cannot be read the add ends without opening the
// FIFO behind it (nobody writes it, so opening it would wait for ever), names
// the file that failed and leaves no packet.
TEST_F(TvoLimits, AFileThatFailsEndsTheAddBeforeTheFifoBehindIt) {
  std::vector<std::string> args{"add", "P.TVO"};
  for (unsigned i = 0; i < 40; ++i) {
    const std::string name = "t" + std::to_string(i) + ".pas";
    WriteFileBytes(dir.host(name), tavo::archive::testing::SnippetText(3000, i + 1));
    args.push_back(name);
    if (i == 20) args.push_back("missing.pas");
  }
  ASSERT_EQ(mkfifo(dir.host("fifo.pas").c_str(), 0600), 0);
  args.push_back("fifo.pas");
  Ran add = tvo(args);
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_EQ(add.err, "tvo: missing.pas: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.host("P.TVO")));
}

// Two items of one stored name: the name means the later one, the earlier
// is reached by its number, and an extract that would write both under one
// name says so and writes neither.
TEST_F(TvoLimits, TwoItemsOfOneNameFollowOneRule) {
  WriteFileBytes(dir.host("TWIN.TVO"), PacketBytes({{"A.PAS", "the first\x1a"},
                                                    {"B.PAS", "between\x1a"},
                                                    {"A.PAS", "the second\x1a"}}));
  Ran list = tvo({"list", "TWIN.TVO"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(tavo::archive::testing::Lines(list.out).size(), 5u);
  EXPECT_EQ(
      list.err,
      "tvo: TWIN.TVO: warning: items 1 and 3 are both stored as A.PAS: the name means item 3, "
      "--number 1 reaches item 1\n");
  EXPECT_EQ(tvo({"cat", "TWIN.TVO", "A.PAS"}).out, "the second\x1a");
  EXPECT_EQ(tvo({"cat", "TWIN.TVO", "a*"}).out, "the second\x1a");
  EXPECT_EQ(tvo({"cat", "TWIN.TVO", "--number", "1"}).out, "the first\x1a");
  Ran none = tvo({"cat", "TWIN.TVO", "--number", "4"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "tvo: TWIN.TVO: no item 4 (the packet holds 3)\n");

  ASSERT_EQ(mkdir(dir.host("out").c_str(), 0755), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "TWIN.TVO", "-d", "out"},
        std::vector<std::string>{"extract", "TWIN.TVO", "A.PAS", "-d", "out"},
        std::vector<std::string>{"extract", "TWIN.TVO", "-n", "1", "-n", "3", "-d", "out"}}) {
    Ran both = tvo(args);
    EXPECT_EQ(both.exit_code, 1) << args[2];
    EXPECT_EQ(both.err,
              "tvo: A.PAS: items 1 and 3 are both stored under this name; nothing extracted "
              "(--number takes one of them)\n")
        << args[2];
    EXPECT_TRUE(std::filesystem::is_empty(dir.host("out"))) << args[2];
  }
  Ran first = tvo({"extract", "TWIN.TVO", "--number", "1", "B.PAS", "-d", "out"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(ReadFileBytes(dir.host("out/A.PAS")), "the first\x1a");
  EXPECT_EQ(ReadFileBytes(dir.host("out/B.PAS")), "between\x1a");
  Ran later = tvo({"extract", "TWIN.TVO", "--number", "3", "-d", "out", "--force"});
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(ReadFileBytes(dir.host("out/A.PAS")), "the second\x1a");
}

}  // namespace
