// Times the LZHUF codec on one file.
//   bench_lzhuf encode FILE [OUT]      packs FILE, read in blocks as the encoder
//                                      asks for them, into OUT (default
//                                      /dev/null), like `gzip -c FILE >OUT`;
//                                      prints the time and the ratio
//   bench_lzhuf decode FILE            unpacks the stream made from FILE
//   bench_lzhuf archive FILE OUT.LZH   writes FILE's stream as the only "-lh1-"
//                                      member of a level-0 LHA archive, for the
//                                      peer programs to unpack
//   bench_lzhuf archive-files OUT.LZH FILE...
//                                      the same with one member per FILE, in
//                                      the order given (the peer's side of a
//                                      packet of those files)
//   bench_lzhuf unpack-archive OUT.LZH unpacks that member (one process per run,
//                                      like the peer's)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/byte_stream.h"
#include "archive/crc.h"
#include "archive/lzhuf.h"
#include "common/host_files.h"

using namespace tavo::archive;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Pack(const std::string& text, Lzhuf& codec) {
  MemorySource source(text);
  MemorySink sink;
  LzhufResult result;
  if (codec.LzhufEncode(source, sink, result) != 0) std::exit(1);
  return sink.str();
}

// A file read with read(2), a block per request.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_, buffer + got, count - got);
      if (n < 0) return 5;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int fd_;
};

// A file written with write(2); counts the bytes.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  int Write(const std::uint8_t* data, std::size_t count) override {
    for (std::size_t done = 0; done < count;) {
      ssize_t n = ::write(fd_, data + done, count - done);
      if (n <= 0) return 101;
      done += static_cast<std::size_t>(n);
    }
    written_ += count;
    return 0;
  }
  std::size_t written() const { return written_; }

 private:
  int fd_;
  std::size_t written_ = 0;
};

void Put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One "-lh1-" member of a level-0 LHA archive holding `data` under `name`.
std::string Member(const std::string& name, const std::string& data, Lzhuf& codec) {
  std::string packed = Pack(data, codec);
  std::string h = "-lh1-";
  Put(h, static_cast<std::uint32_t>(packed.size()), 4);
  Put(h, static_cast<std::uint32_t>(data.size()), 4);
  Put(h, 0x6000, 2);  // 12:00
  Put(h, ((2026 - 1980) << 9) | (12 << 5) | 22, 2);
  h += '\x20';
  h += '\x00';
  h += static_cast<char>(name.size());
  h += name;
  Put(h, Crc16Of(data), 2);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::string out;
  out += static_cast<char>(h.size());
  out += static_cast<char>(sum & 0xFF);
  return out + h + packed;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: bench_lzhuf encode|decode FILE | archive FILE OUT.LZH | archive-files OUT.LZH "
      "FILE... | unpack-archive OUT.LZH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string mode = argv[1];
  Lzhuf codec;
  if (mode == "encode" && argc <= 4) {
    auto start = std::chrono::steady_clock::now();
    int in = ::open(argv[2], O_RDONLY);
    int out = ::open(argc == 4 ? argv[3] : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    FdSource source(in);
    FdSink sink(out);
    LzhufResult result;
    if (codec.LzhufEncode(source, sink, result) != 0) return 1;
    ::close(in);
    if (::close(out) != 0) return 1;
    double s = Seconds(start);
    std::printf("encode: %u -> %u bytes (%.1f%%) in %.3f s, %.1f MB/s\n", result.unpacked_size,
                result.packed_size, 100.0 * result.packed_size / result.unpacked_size, s,
                result.unpacked_size / s / 1e6);
    return 0;
  }
  if (mode == "archive-files" && argc >= 4) {
    std::string out;
    for (int i = 3; i < argc; ++i) {
      std::string name = argv[i];
      name = name.substr(name.find_last_of('/') + 1);
      out += Member(name, tavo::testing::ReadFileBytes(argv[i]), codec);
    }
    tavo::testing::WriteFileBytes(argv[2], out + '\0');
    return 0;
  }
  std::string data = tavo::testing::ReadFileBytes(argv[2]);
  if (mode == "decode") {
    std::string packed = Pack(data, codec);
    auto start = std::chrono::steady_clock::now();
    MemorySource source(packed);
    DiscardSink sink;
    LzhufResult result;
    codec.LzhufDecode(source, static_cast<std::int32_t>(data.size()), sink, result);
    double s = Seconds(start);
    bool ok = result.crc16 == Crc16Of(data);
    std::printf("decode: %zu -> %llu bytes in %.3f s, %.1f MB/s, CRC %s\n", packed.size(),
                static_cast<unsigned long long>(sink.written()), s, sink.written() / s / 1e6,
                ok ? "ok" : "WRONG");
    return ok ? 0 : 1;
  }
  if (mode == "archive" && argc == 4) {
    tavo::testing::WriteFileBytes(argv[3], Member("TEXT.TXT", data, codec) + '\0');
    return 0;
  }
  if (mode == "unpack-archive") {
    // The member written by "archive": a 2-byte lead, 22 + name bytes, CRC.
    if (data.size() < 24) return 1;
    std::size_t header = static_cast<unsigned char>(data[0]) + 2u;
    std::uint32_t packed_size = 0, size = 0;
    std::memcpy(&packed_size, data.data() + 7, 4);
    std::memcpy(&size, data.data() + 11, 4);
    std::uint16_t crc =
        static_cast<std::uint16_t>(static_cast<unsigned char>(data[header - 2]) |
                                   static_cast<unsigned char>(data[header - 1]) << 8);
    if (header + packed_size > data.size()) return 1;
    MemorySource source(std::string_view(data).substr(header, packed_size));
    DiscardSink sink;
    LzhufResult result;
    codec.LzhufDecode(source, static_cast<std::int32_t>(size), sink, result);
    return result.crc16 == crc ? 0 : 1;
  }
  return Usage();
}
