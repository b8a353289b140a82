#include "archive/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo::archive {
namespace {

// Check values of the catalogued variants over "123456789".
TEST(Crc, CatalogueCheckValues) {
  EXPECT_EQ(Crc16Of("123456789"), 0xBB3D);
  EXPECT_EQ(KeyOf("123456789"), 0x340BC6D9u);
  EXPECT_EQ(Crc16Of(""), 0);
  EXPECT_EQ(KeyOf(""), 0xFFFFFFFFu);
}

// The key is the complement of the common CRC-32 (zlib's crc32).
TEST(Crc, KeyIsComplementOfCommonCrc32) {
  EXPECT_EQ(~KeyOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc, PiecesGiveTheSameResultAsTheWhole) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + 3);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{499}, text.size()}) {
    std::uint16_t crc = UpdateCrc16(kCrc16Initial, text.data(), cut);
    crc = UpdateCrc16(crc, text.data() + cut, text.size() - cut);
    std::uint32_t key = UpdateKey(kKeyInitial, text.data(), cut);
    key = UpdateKey(key, text.data() + cut, text.size() - cut);
    EXPECT_EQ(crc, Crc16Of(text)) << cut;
    EXPECT_EQ(key, KeyOf(text)) << cut;
  }
}

}  // namespace
}  // namespace tavo::archive
