/*
 * Serves reads from memory and collects writes in it, up to a capacity.
 */
#include "archive/byte_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_error.h"

namespace tavo::archive {

int MemorySource::Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = std::min(count, data_.size() - position_);
  if (got != 0) std::memcpy(buffer, data_.data() + position_, got);
  position_ += got;
  return 0;
}

int MemorySink::Write(const std::uint8_t* data, std::size_t count) {
  // The inner min keeps the subtraction from wrapping. With capacity 10 and 8 bytes held, writing
  // 5 stores 2 and fails.
  std::size_t room = capacity_ - std::min(capacity_, bytes_.size());
  std::size_t take = std::min(count, room);
  bytes_.insert(bytes_.end(), data, data + take);
  return take == count ? 0 : platform::kDosDiskFull;
}

}  // namespace tavo::archive
