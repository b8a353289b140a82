#include "archive/crc.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/processors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVO_CRC_CARRY_LESS 1
#endif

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

#if TAVO_CRC_CARRY_LESS
// The CRC-16 by carry-less multiplication. Blocks of 16 bytes are folded
// together: a block followed by the next D bits of the message leaves the
// same remainder as the block multiplied by x^D (mod the polynomial) in
// their place, which two multiplications of 64 by 16 bits give. A register
// that starts at 0 gives the same CRC whatever zero bytes stand before the
// message, so the last folded block is finished by the table, as the
// message's first 16 bytes; the starting register is folded into the first
// two bytes, where the table form would take it.
//
// The message's bits are held reflected (the first byte's bit 0 is the
// highest power), as the register is: a product of two reflected 64-bit
// words comes out one bit short of the 128-bit block's powers, hence the
// exponents one below the distance.

// x^n modulo x^16 + x^15 + x^2 + 1, reflected into the top 16 bits of a
// 64-bit word.
constexpr std::uint64_t PowerModPolynomial(int n) {
  std::uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  std::uint64_t reflected = 0;
  for (int d = 0; d < 16; ++d)
    if ((r >> d) & 1) reflected |= std::uint64_t{1} << (63 - d);
  return reflected;
}

// Multipliers that move a block D bits on: for its first 8 bytes x^(D + 63),
// for its last 8 bytes x^(D - 1).
constexpr std::uint64_t kFold128First = PowerModPolynomial(128 + 63);
constexpr std::uint64_t kFold128Last = PowerModPolynomial(128 - 1);
constexpr std::uint64_t kFold512First = PowerModPolynomial(512 + 63);
constexpr std::uint64_t kFold512Last = PowerModPolynomial(512 - 1);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, by, 0x00),
                       _mm_clmulepi64_si128(block, by, 0x11));
}

__attribute__((target("pclmul,sse2"))) std::uint16_t CarryLessCrc16(std::uint16_t crc,
                                                                    const std::uint8_t* p,
                                                                    std::size_t count) {
  auto load = [](const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i by128 =
      _mm_set_epi64x(static_cast<long long>(kFold128Last), static_cast<long long>(kFold128First));
  __m128i x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  p += 16;
  count -= 16;
  if (count >= 64) {
    // Four blocks side by side, each moved on by four blocks per step.
    const __m128i by512 =
        _mm_set_epi64x(static_cast<long long>(kFold512Last), static_cast<long long>(kFold512First));
    __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32);
    p += 48;
    count -= 48;
    while (count >= 64) {
      x = _mm_xor_si128(Fold(x, by512), load(p));
      x1 = _mm_xor_si128(Fold(x1, by512), load(p + 16));
      x2 = _mm_xor_si128(Fold(x2, by512), load(p + 32));
      x3 = _mm_xor_si128(Fold(x3, by512), load(p + 48));
      p += 64;
      count -= 64;
    }
    x = _mm_xor_si128(Fold(x, by128), x1);
    x = _mm_xor_si128(Fold(x, by128), x2);
    x = _mm_xor_si128(Fold(x, by128), x3);
  }
  while (count >= 16) {
    x = _mm_xor_si128(Fold(x, by128), load(p));
    p += 16;
    count -= 16;
  }
  std::uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  std::uint16_t r = Update(kCrc16Tables, std::uint16_t{0}, last, 16);
  return Update(kCrc16Tables, r, p, count);
}

// Chosen once: whether the processor multiplies without carries.
const bool kHasCarryLess = platform::HasCarryLessMultiply();
#else
constexpr bool kHasCarryLess = false;
#endif

// Below this the table is as fast and needs no setting up.
constexpr std::size_t kCarryLessMinimum = 64;

}  // namespace

std::uint16_t UpdateCrc16ByTable(std::uint16_t crc, const void* data, std::size_t count) {
  return Update(kCrc16Tables, crc, static_cast<const std::uint8_t*>(data), count);
}

bool UpdateCrc16ByCarryLess(std::uint16_t& crc, const void* data, std::size_t count) {
#if TAVO_CRC_CARRY_LESS
  if (!kHasCarryLess) return false;
  if (count < 16) {
    crc = UpdateCrc16ByTable(crc, data, count);
  } else {
    crc = CarryLessCrc16(crc, static_cast<const std::uint8_t*>(data), count);
  }
  return true;
#else
  (void)crc, (void)data, (void)count;
  return false;
#endif
}

std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::size_t count) {
#if TAVO_CRC_CARRY_LESS
  if (kHasCarryLess && count >= kCarryLessMinimum)
    return CarryLessCrc16(crc, static_cast<const std::uint8_t*>(data), count);
#endif
  return UpdateCrc16ByTable(crc, data, count);
}

std::uint32_t UpdateKey(std::uint32_t key, const void* data, std::size_t count) {
  return Update(kKeyTables, key, static_cast<const std::uint8_t*>(data), count);
}

}  // namespace tavo::archive
