// Byte sources and byte sinks: how the codec and the packet code move bytes
// without knowing where they come from or go to (a packet file, an output
// file, a memory buffer, a caller's callback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::archive {

// Something bytes can be read from, a piece at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `count` bytes into `buffer` and sets `got` to how many came.
  // `got` < `count` with result 0 means the source has no more bytes after
  // these (a later call gives 0 bytes). The result is 0, or the DOS or archive
  // status code of a failed read (`got` then tells how many bytes are valid).
  virtual int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) = 0;
};

// Something bytes can be written to.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `count` bytes of `data`. The result is 0, or the status code of
  // the failure: 101 ("Disk is full") when fewer bytes could be written, or the
  // DOS code of the failed write. After a failure nothing is known about how
  // many of the bytes arrived.
  virtual int Write(const std::uint8_t* data, std::size_t count) = 0;
};

// Reads from a byte buffer that the caller keeps alive while the source is used.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
  explicit MemorySource(std::string_view data)
      : data_(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()) {}
  int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override;
  // Bytes handed out so far.
  std::size_t position() const { return position_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

// Collects everything written into a growing buffer. With a `capacity`, a write
// that would go beyond it stores what fits and fails with 101, like a disk
// that fills up.
class MemorySink : public ByteSink {
 public:
  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  explicit MemorySink(std::size_t capacity = kUnlimited) : capacity_(capacity) {}
  int Write(const std::uint8_t* data, std::size_t count) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }
  void clear() { bytes_.clear(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t capacity_;
};

// Accepts and drops every byte, counting them.
class DiscardSink : public ByteSink {
 public:
  int Write(const std::uint8_t* data, std::size_t count) override {
    written_ += count;
    return 0;
  }
  std::uint64_t written() const { return written_; }

 private:
  std::uint64_t written_ = 0;
};

}  // namespace tavo::archive
