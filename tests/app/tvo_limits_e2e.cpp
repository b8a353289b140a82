// Limits that a packet's fields set, held by the built tvo whatever the
// packet or the input claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/packet_fixture.h"
#include "common/tvo_run.h"

namespace {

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

class TvoLimits : public ::testing::Test {
 protected:
  Ran tvo(std::vector<std::string> args) { return Tvo(dir.host(), std::move(args)); }
  TempFolder dir;
};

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

}  // namespace
