// The two checksums of the packet format: the CRC-16 of an item's unpacked
// bytes (CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final
// inversion) and the snippet key (CRC-32/JAMCRC: reflected polynomial
// 0xEDB88320, initial 0xFFFFFFFF, no final inversion). Both are incremental:
// feed the bytes in as many pieces as they come. The key is table-driven; the
// CRC-16 uses carry-less multiplication where the processor has it (chosen
// at run time) and the table elsewhere, with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavo::archive {

inline constexpr std::uint16_t kCrc16Initial = 0;
inline constexpr std::uint32_t kKeyInitial = 0xFFFFFFFFu;

// Continues the CRC-16 `crc` over `count` bytes at `data`; start with
// kCrc16Initial. The result after the last piece is the finished CRC-16.
std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::size_t count);
// The two forms UpdateCrc16 chooses from, for comparing them: the table form
// (eight bytes a step), and carry-less multiplication, which returns false
// and leaves `crc` alone where the processor lacks it.
std::uint16_t UpdateCrc16ByTable(std::uint16_t crc, const void* data, std::size_t count);
bool UpdateCrc16ByCarryLess(std::uint16_t& crc, const void* data, std::size_t count);

// Continues the key register `key` over `count` bytes at `data`; start with
// kKeyInitial. The result after the last piece is the finished key.
std::uint32_t UpdateKey(std::uint32_t key, const void* data, std::size_t count);

// The CRC-16 and the key of a whole byte string.
inline std::uint16_t Crc16Of(std::string_view bytes) {
  return UpdateCrc16(kCrc16Initial, bytes.data(), bytes.size());
}
inline std::uint32_t KeyOf(std::string_view bytes) {
  return UpdateKey(kKeyInitial, bytes.data(), bytes.size());
}

}  // namespace tavo::archive
