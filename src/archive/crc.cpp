#include "archive/crc.h"

#include <array>
#include <bit>
#include <cstring>

namespace tavo::archive {

namespace {

// Tables of a reflected CRC, eight bytes at a time: table[0][i] is the
// register after shifting the byte i through it bit by bit, table[k][i] the
// same followed by k zero bytes.
template <typename Word>
constexpr std::array<std::array<Word, 256>, 8> SlicedTables(Word polynomial) {
  std::array<std::array<Word, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    Word r = static_cast<Word>(i);
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 1) ? static_cast<Word>((r >> 1) ^ polynomial) : static_cast<Word>(r >> 1);
    t[0][i] = r;
  }
  for (int k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      Word prev = t[k - 1][i];
      t[k][i] = static_cast<Word>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr auto kCrc16Tables = SlicedTables<std::uint16_t>(0xA001);
constexpr auto kKeyTables = SlicedTables<std::uint32_t>(0xEDB88320u);

template <typename Word>
Word Update(const std::array<std::array<Word, 256>, 8>& t, Word crc, const std::uint8_t* p,
            std::size_t count) {
  // Eight bytes per step: the register is folded into the first bytes, and
  // each byte's effect is taken from the table for its distance to the end.
  while (count >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    x ^= crc;
    crc = static_cast<Word>(t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^
                            t[4][(x >> 24) & 0xFF] ^ t[3][(x >> 32) & 0xFF] ^
                            t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56]);
    p += 8;
    count -= 8;
  }
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<Word>((crc >> 8) ^ t[0][(crc ^ p[i]) & 0xFF]);
  return crc;
}

}  // namespace

std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::size_t count) {
  return Update(kCrc16Tables, crc, static_cast<const std::uint8_t*>(data), count);
}

std::uint32_t UpdateKey(std::uint32_t key, const void* data, std::size_t count) {
  return Update(kKeyTables, key, static_cast<const std::uint8_t*>(data), count);
}

}  // namespace tavo::archive
