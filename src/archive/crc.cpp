#include "archive/crc.h"

#include <array>

namespace tavo::archive {

namespace {

// Table of a reflected CRC: entry i is the register after shifting the byte i
// through it bit by bit.
template <typename Word>
constexpr std::array<Word, 256> ReflectedTable(Word polynomial) {
  std::array<Word, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    Word r = static_cast<Word>(i);
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<Word>((r >> 1) ^ polynomial) : static_cast<Word>(r >> 1);
    table[i] = r;
  }
  return table;
}

constexpr auto kCrc16Table = ReflectedTable<std::uint16_t>(0xA001);
constexpr auto kKeyTable = ReflectedTable<std::uint32_t>(0xEDB88320u);

}  // namespace

std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < count; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

std::uint32_t UpdateKey(std::uint32_t key, const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < count; ++i) key = (key >> 8) ^ kKeyTable[(key ^ p[i]) & 0xFF];
  return key;
}

}  // namespace tavo::archive
