#include "archive/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// The CRC-16 one bit at a time, as the polynomial defines it.
std::uint16_t BitwiseCrc16(std::uint16_t crc, const std::string& bytes) {
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Both forms agree with the bitwise definition at every length around the
// block sizes of the folding (16 and 64 bytes) and from any register.
TEST(Crc, BothFormsOfTheCrc16MatchTheDefinition) {
  std::mt19937 random(7);
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 1023u, 4096u, 4155u, 65536u, 70000u})
    lengths.push_back(n);
  for (std::size_t n : lengths) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
      if (offset + n > bytes.size()) continue;
      const std::string piece = bytes.substr(offset, n);
      const auto start = static_cast<std::uint16_t>(random());
      const std::uint16_t expected = BitwiseCrc16(start, piece);
      SCOPED_TRACE("length " + std::to_string(n) + ", offset " + std::to_string(offset));
      EXPECT_EQ(UpdateCrc16ByTable(start, piece.data(), n), expected);
      EXPECT_EQ(UpdateCrc16(start, piece.data(), n), expected);
      std::uint16_t folded = start;
      if (UpdateCrc16ByCarryLess(folded, piece.data(), n)) {
        EXPECT_EQ(folded, expected);
      }
    }
  }
}

}  // namespace
}  // namespace tavo::archive
