#include "archive/item_unpacker.h"

#include <algorithm>
#include <new>

#include "archive/crc.h"
#include "archive/lzhuf.h"
#include "archive/packet_archive.h"

namespace tavo::archive {

namespace {
// Pieces in which the bytes of a stored item are handed on.
constexpr std::size_t kStoredPiece = lzhuf::kBlockSize;

// Hands the first `size` bytes on to the caller's sink and keeps their CRC-16
// unless told not to (the decoder counts it itself); a damaged stream's last
// match may run over the size.
class CutSink : public ByteSink {
 public:
  CutSink(ByteSink& out, std::uint32_t size, bool count_crc)
      : out_(out), left_(size), count_crc_(count_crc) {}
  int Write(const std::uint8_t* data, std::size_t count) override {
    count = std::min<std::size_t>(count, left_);
    if (count == 0) return 0;
    left_ -= static_cast<std::uint32_t>(count);
    if (count_crc_) crc = UpdateCrc16(crc, data, count);
    status = out_.Write(data, count);
    return status;
  }
  std::uint16_t crc = kCrc16Initial;
  int status = 0;  // the caller's sink's last answer

 private:
  ByteSink& out_;
  std::uint32_t left_;
  bool count_crc_;
};
}  // namespace

ItemUnpacker::ItemUnpacker() = default;
ItemUnpacker::~ItemUnpacker() = default;

int ItemUnpacker::Open(const std::string& name) {
  file_.Close();
  size_ = 0;
  int rc = file_.Open(name, platform::DosFile::Mode::kRead);
  if (rc == 0) rc = file_.Size(size_);
  if (rc != 0) file_.Close();
  return rc;
}

void ItemUnpacker::Close() { file_.Close(); }

std::uint16_t ItemUnpacker::Unpack(const ItemNode& node, ByteSink& sink) {
  if (!file_.IsOpen()) return 103;
  const ItemHeader& header = node.Header;
  const char method = header.MethodDigit();
  if (method != kMethodStored && method != kMethodLzhuf) return kStatusUnknownMethod;
  if (!ClaimedSizeFits(header)) return kStatusBadSize;
  const std::uint32_t size =
      static_cast<std::uint32_t>(std::max<std::int32_t>(header.UnpackedSize, 0));
  // The bytes to read: the packed stream, or the stored text itself.
  const std::uint32_t want =
      method == kMethodStored
          ? size
          : static_cast<std::uint32_t>(std::max<std::int32_t>(header.PackedSize, 0));
  CutSink out(sink, size, method == kMethodStored);
  try {
    if (int rc = file_.Seek(static_cast<std::uint32_t>(node.DataPos)); rc != 0)
      return static_cast<std::uint16_t>(rc);
    if (method == kMethodStored) {
      if (packed_.size() < kStoredPiece) packed_.resize(kStoredPiece);
      for (std::uint32_t left = want; left > 0;) {
        const std::size_t piece = std::min<std::size_t>(left, kStoredPiece);
        std::size_t got = 0;
        int rc = file_.Read(packed_.data(), piece, got);
        if (rc == 0 && got < piece) rc = kStatusReadPastEnd;
        if (rc != 0) return static_cast<std::uint16_t>(rc);
        if (out.Write(packed_.data(), got) != 0) return static_cast<std::uint16_t>(out.status);
        left -= static_cast<std::uint32_t>(got);
      }
    } else {
      // A packet cut short (or a damaged PackedSize) gives fewer bytes: they
      // are decoded all the same and the CRC-16 tells.
      const std::uint32_t there = static_cast<std::uint32_t>(node.DataPos) < size_
                                      ? size_ - static_cast<std::uint32_t>(node.DataPos)
                                      : 0;
      const std::size_t take = std::min(want, there);
      if (packed_.size() < take) packed_.resize(take);
      std::size_t got = 0;
      if (int rc = file_.Read(packed_.data(), take, got); rc != 0)
        return static_cast<std::uint16_t>(rc);
      if (!codec_) codec_ = std::make_unique<Lzhuf>();
      MemorySource source(std::span<const std::uint8_t>(packed_.data(), got));
      LzhufResult result;
      const int rc = codec_->LzhufDecode(source, header.UnpackedSize, out, result);
      if (rc != 0) return static_cast<std::uint16_t>(rc);
      out.crc = result.count_crc16;
    }
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  return out.crc == header.Crc16 ? 0 : kStatusBadCrc;
}

}  // namespace tavo::archive
