// Feeds arbitrary bytes to the LZHUF decoder as packed data: the first two
// bytes choose the count to unpack (up to 16 KB, several output pieces), the
// rest is the stream. The output must stay within the count plus one last
// match, its CRC-16s must be those of all its bytes and of the first
// `count`, and no more packed bytes may be taken than there are. The same
// bytes are then packed and unpacked again, which must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/crc.h"
#include "archive/lzhuf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace tavo::archive;
  std::int32_t count = (data[0] | (data[1] << 8)) & 0x3FFF;
  std::span<const std::uint8_t> rest(data + 2, size - 2);
  static Lzhuf codec;

  MemorySource packed(rest);
  MemorySink out;
  LzhufResult result;
  codec.LzhufDecode(packed, count, out, result);
  const std::vector<std::uint8_t>& bytes = out.bytes();
  if (bytes.size() < static_cast<std::size_t>(count) ||
      bytes.size() > static_cast<std::size_t>(count) + lzhuf::F - 1)
    std::abort();
  if (result.packed_size > rest.size()) std::abort();
  if (result.crc16 != UpdateCrc16(kCrc16Initial, bytes.data(), bytes.size()) ||
      result.count_crc16 !=
          UpdateCrc16(kCrc16Initial, bytes.data(), static_cast<std::size_t>(count)))
    std::abort();

  MemorySource plain(rest);
  MemorySink stream;
  if (codec.LzhufEncode(plain, stream, result) != 0) std::abort();
  MemorySource again(std::span<const std::uint8_t>(stream.bytes()));
  MemorySink back;
  if (codec.LzhufDecode(again, static_cast<std::int32_t>(rest.size()), back, result) != 0)
    std::abort();
  if (back.bytes().size() != rest.size() ||
      (!rest.empty() && std::memcmp(back.bytes().data(), rest.data(), rest.size()) != 0))
    std::abort();
  return 0;
}
