// The LZHUF codec of "-tv1-" items: LZSS over a 4096-byte ring with matches of
// 3 to 60 bytes, literals and match lengths in an adaptive Huffman code, match
// positions in a fixed prefix code for the upper 6 bits plus 6 plain bits. The
// bit stream is the one of the LHarc method "-lh1-", so streams of either
// coder decode with the other.
//
// The encoder's choices are fixed (longest match, nearest position among
// equally long ones, the tree update rule), so one input always packs to the
// same bytes. The decoder never reads or writes outside its own tables
// whatever the packed bytes are: every ring index is taken modulo N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/byte_stream.h"

namespace tavo::archive {

namespace lzhuf {
inline constexpr int N = 4096;                      // size of the ring buffer (window)
inline constexpr int F = 60;                        // look-ahead size and longest match
inline constexpr int THRESHOLD = 2;                 // a match is coded only when longer than this
inline constexpr int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols: bytes and lengths 3..60
inline constexpr int T = N_CHAR * 2 - 1;            // 627 nodes of the Huffman tree
inline constexpr int R = T - 1;                     // 626, the root
inline constexpr unsigned MAX_FREQ = 0x8000;        // root count that halves the counts
// Size of the blocks in which input is read and output is handed on.
inline constexpr int kBlockSize = 4096;

// How far a stream can expand. No code is shorter than one bit, so the most
// a stream can give per bit is a match of the longest length F under the
// shortest code a match can have: one bit of its length symbol (a Huffman
// leaf right below the root), three bits of the shortest position prefix and
// the six plain position bits; the bits too few for another match give at
// most a literal each. A stream of P bytes therefore unpacks to at most
// (8 * P / kShortestMatchBits) * F + 8 * P % kShortestMatchBits bytes (48 per
// packed byte in the long run; a single byte holds one literal of eight
// bits); a header that claims more lies about its sizes.
inline constexpr int kShortestMatchBits = 1 + 3 + 6;
constexpr std::int64_t MaxUnpackedSize(std::int64_t packed_size) {
  if (packed_size < 0) return 0;
  const std::int64_t bits = packed_size * 8;
  return bits / kShortestMatchBits * F + bits % kShortestMatchBits;
}

// The encoder's bit output: codes go out most significant bit first, packed
// into bytes from their top bit, through a block buffer of kBlockSize bytes
// into a sink. A Huffman code can be longer than 16 bits (up to 21 below
// MAX_FREQ); every code is sent whole.
class BitWriter {
 public:
  // `block` is a buffer of kBlockSize bytes that lives as long as the writer.
  BitWriter(std::uint8_t* block, ByteSink& sink) : block_(block), sink_(sink) {}
  // Sends the low `n` bits of `code`, n from 0 to 32.
  void PutBits(int n, std::uint32_t code) {
    acc_ = (acc_ << n) | code;
    pending_ += n;
    while (pending_ >= 8) {
      pending_ -= 8;
      PutByte(static_cast<std::uint8_t>(acc_ >> pending_));
    }
  }
  // Sends the pending bits as one more byte, filled with zero bits at the low
  // end, and writes out the block.
  void Finish();
  // 0, or the code of the first failed write (later blocks are dropped).
  int status() const { return status_; }
  // Bytes produced so far, written out or still in the block.
  std::uint32_t written() const { return written_; }

 private:
  void PutByte(std::uint8_t b) {
    block_[fill_++] = b;
    ++written_;
    if (fill_ == kBlockSize) FlushBlock();
  }
  void FlushBlock();

  std::uint8_t* block_;
  ByteSink& sink_;
  std::uint64_t acc_ = 0;
  int pending_ = 0;
  int fill_ = 0;
  int status_ = 0;
  std::uint32_t written_ = 0;
};
}  // namespace lzhuf

// What one run of the codec did.
struct LzhufResult {
  // Encoder: packed bytes written to the sink. Decoder: packed bytes taken
  // from the source (without the zero bytes made up after it ran out).
  std::uint32_t packed_size = 0;
  // Encoder: bytes read from the source. Decoder: bytes written to the sink.
  std::uint32_t unpacked_size = 0;
  // CRC-16 of the unpacked bytes: those read by the encoder, those written
  // by the decoder.
  std::uint16_t crc16 = 0;
  // Decoder only: the CRC-16 of the first `count` bytes written, the bytes
  // of the item without what a last match wrote beyond them; the same as
  // crc16 when the output ends at `count`. A caller that hands on only
  // `count` bytes takes it instead of counting them again.
  std::uint16_t count_crc16 = 0;
  // Decoder only: the packed source ended before `count` bytes were produced,
  // and the rest was decoded from zero bits. Never the case for a whole stream
  // of a correct encoder; the CRC-16 will normally show the damage.
  bool input_ran_out = false;
};

// One codec with its working state (model and buffers, about 25 KB; once it
// has packed, the search trees of one thread, about 100 KB, which the next
// item takes again rather than fresh pages; the copy of the input and the
// trees of a threaded search live only during a call). Each call resets all
// state, so one object serves any number of items, one at a time.
class Lzhuf {
 public:
  Lzhuf();
  ~Lzhuf();
  Lzhuf(const Lzhuf&) = delete;
  Lzhuf& operator=(const Lzhuf&) = delete;

  // Packs every byte `source` delivers until its end and writes the packed
  // stream to `sink` in blocks of up to 4096 bytes. The input is read first,
  // whole, in blocks of 4096, past its first 256 KB of 1 MB (a shorter block
  // is the end; memory grows with its size; from
  // kParallelMinimum bytes on and on kPipelineCores processors or more, the
  // search runs on threads of its own). Empty
  // input gives an empty stream. Returns 0, or the code of a failed read
  // (nothing is written then), or of the first failed write (packing ends
  // after the current step), or 8 for an input beyond 2 GB; `result` then
  // tells how far it got. `result.crc16` is the CRC-16 of the bytes read and
  // `result.packed_size` the number of packed bytes produced.
  int LzhufEncode(ByteSource& source, ByteSink& sink, LzhufResult& result);

  // Unpacks a stream to `count` bytes (a count of 0 or less produces nothing)
  // and writes them to `sink` in pieces of 4096 to 4155 bytes and a last
  // shorter one. The last match is written whole, so a stream whose matches
  // do not end exactly at `count` yields up to 59 bytes more (never a stream
  // of this encoder). Packed bytes are read from `packed` in blocks of up to
  // 4096 as the codes need them, so give a source that ends where the item's
  // packed data ends; the bits of a whole stream are all used. A failed read
  // does not stop the decoder: the rest is decoded from zero bits, like a
  // source that has ended, and the code is returned at the end. A failed
  // write ends it at once with the writer's code. Returns 0 or that code.
  int LzhufDecode(ByteSource& packed, std::int32_t count, ByteSink& sink, LzhufResult& result);

  // The CRC register: the CRC-16 of the last run's unpacked bytes, kept
  // until the next run.
  std::uint16_t crc16() const { return crc_; }

  // Whether LzhufEncode may spread the search of a large input over several
  // threads (the default). A caller that packs several items side by side
  // on all cores turns it off: there the threads' extra work costs more than
  // it brings.
  void SetThreadedSearch(bool allowed) { threaded_search_ = allowed; }

  struct State;
  struct Finder;

  // Inputs of at least this size are searched on threads of their own (the
  // bytes are the same) where the process may use at least kPipelineCores
  // processors: on two or three one thread keeps all search trees beside the
  // coder; from kParallelCores on the trees are spread over several threads.
  // Spread over two or three, the threads took about 1.7 times the work for
  // a sixth less time; from four on (three keepers beside the coder) they
  // take a third less time and more. Two keepers on two cores that split
  // the trees between them, one following the codes (it reads the codes
  // that start at the other's positions from the other's results) and the
  // other walking from the root at each of its positions, took 1.75 times
  // the work of one keeper and no less time.
  static constexpr std::size_t kParallelMinimum = 512 * 1024;
  static constexpr unsigned kPipelineCores = 2;
  static constexpr unsigned kParallelCores = 4;
  static constexpr unsigned kMaxFinders = 8;

 private:
  // Both pack the `n` input bytes that stand behind the ring's initial
  // spaces in `line` (see the search trees in lzhuf.cpp).
  void EncodeSequential(const std::uint8_t* line, std::size_t n, lzhuf::BitWriter& out);
  // The parallel one also leaves the input's CRC-16 in `crc`; it returns
  // false, having written nothing, when it cannot start its threads.
  bool EncodeParallel(const std::uint8_t* line, std::size_t n, lzhuf::BitWriter& out,
                      unsigned finders, std::uint16_t& crc);

  std::unique_ptr<State> state_;
  std::unique_ptr<Finder> finder_;  // the sequential search's trees, kept
  std::uint16_t crc_ = 0;
  bool threaded_search_ = true;
};

}  // namespace tavo::archive
