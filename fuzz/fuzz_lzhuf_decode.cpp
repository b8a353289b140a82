// Feeds arbitrary bytes to the LZHUF decoder as packed data. The first two
// bytes choose the count to unpack (up to 64 KB, the most a snippet holds);
// the output must stay within the count plus one last match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/byte_stream.h"
#include "archive/lzhuf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int32_t count = data[0] | (data[1] << 8);
  static tavo::archive::Lzhuf codec;
  tavo::archive::MemorySource source(std::span<const std::uint8_t>(data + 2, size - 2));
  tavo::archive::DiscardSink sink;
  tavo::archive::LzhufResult result;
  codec.LzhufDecode(source, count, sink, result);
  if (sink.written() < static_cast<std::uint64_t>(count) || sink.written() > static_cast<std::uint64_t>(count) + 59) std::abort();
  if (result.packed_size > size - 2) std::abort();
  return 0;
}
