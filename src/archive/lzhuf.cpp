#include "archive/lzhuf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "archive/crc.h"

namespace tavo::archive {

using namespace lzhuf;

namespace {

// Ring index where writing starts; the bytes before it hold spaces.
constexpr int kRingStart = N - F;  // 4036

// The adaptive Huffman model shared by both directions.
struct Model {
  std::array<std::uint16_t, T + 1> freq;  // freq[T] is the 0xFFFF sentinel
  std::array<std::int16_t, T> son;        // first child, or T + symbol for a leaf
  std::array<std::int16_t, T + N_CHAR> prnt;  // parents; prnt[T + c] is the leaf of c
};

// The initial model is the same for every item: built once, copied per run.
Model MakeInitialModel() {
  Model m{};
  for (int i = 0; i < N_CHAR; ++i) {
    m.freq[i] = 1;
    m.son[i] = static_cast<std::int16_t>(i + T);
    m.prnt[i + T] = static_cast<std::int16_t>(i);
  }
  for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
    m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
    m.son[j] = static_cast<std::int16_t>(i);
    m.prnt[i] = m.prnt[i + 1] = static_cast<std::int16_t>(j);
  }
  m.freq[T] = 0xFFFF;
  m.prnt[R] = 0;
  return m;
}

const Model kInitialModel = MakeInitialModel();

// Fixed prefix code of the upper 6 bits of a match position: lengths 3, 4, 5,
// 6, 7 and 8 for 1, 3, 8, 12, 24 and 16 values, each code the next value of
// its length in ascending order of the upper bits.
struct PositionTables {
  std::array<std::uint8_t, 64> code_len;   // encoder: length per value
  std::array<std::uint8_t, 64> code;       // encoder: code per value, left-aligned in 8 bits
  std::array<std::uint8_t, 256> d_code;    // decoder: value per first byte of a code
  std::array<std::uint8_t, 256> d_len;     // decoder: code length per first byte
};

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  constexpr int kCounts[] = {1, 3, 8, 12, 24, 16};  // values with code lengths 3..8
  unsigned code = 0;
  int u = 0;
  for (int li = 0; li < 6; ++li) {
    int len = li + 3;
    for (int k = 0; k < kCounts[li]; ++k, ++u) {
      t.code_len[u] = static_cast<std::uint8_t>(len);
      t.code[u] = static_cast<std::uint8_t>(code << (8 - len));
      int span = 1 << (8 - len);
      for (int b = 0; b < span; ++b) {
        t.d_code[(code << (8 - len)) + b] = static_cast<std::uint8_t>(u);
        t.d_len[(code << (8 - len)) + b] = static_cast<std::uint8_t>(len);
      }
      ++code;
    }
    code <<= 1;
  }
  return t;
}

constexpr PositionTables kPosition = MakePositionTables();

// Halves the counts and builds the tree anew from its leaves.
void Rebuild(Model& m) {
  auto& freq = m.freq;
  auto& son = m.son;
  int j = 0;
  for (int i = 0; i < T; ++i) {
    if (son[i] >= T) {
      freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      son[j] = son[i];
      ++j;
    }
  }
  for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
    unsigned f = freq[i] + freq[i + 1];
    int k = jj - 1;
    while (f < freq[k]) --k;
    ++k;
    std::memmove(&freq[k + 1], &freq[k], (jj - k) * sizeof freq[0]);
    std::memmove(&son[k + 1], &son[k], (jj - k) * sizeof son[0]);
    freq[k] = static_cast<std::uint16_t>(f);
    son[k] = static_cast<std::int16_t>(i);
  }
  for (int i = 0; i < T; ++i) {
    int k = son[i];
    if (k >= T) {
      m.prnt[k] = static_cast<std::int16_t>(i);
    } else {
      m.prnt[k] = m.prnt[k + 1] = static_cast<std::int16_t>(i);
    }
  }
}

// Counts one more occurrence of symbol c and restores the order of counts by
// moving nodes up, so that the tree stays a Huffman tree for the counts.
inline void UpdateModel(Model& m, int c) {
  if (m.freq[R] >= MAX_FREQ) Rebuild(m);
  std::uint16_t* freq = m.freq.data();
  std::int16_t* son = m.son.data();
  std::int16_t* prnt = m.prnt.data();
  c = prnt[c + T];
  do {
    unsigned k = ++freq[c];
    if (k > freq[c + 1]) {
      // The node moves to the last place whose count is below k. The counts
      // from c + 1 on are all k - 1 up to there.
      int l = c + 1;
      while (k > freq[l + 1]) ++l;
      freq[c] = freq[l];
      freq[l] = static_cast<std::uint16_t>(k);
      int i = son[c];
      prnt[i] = static_cast<std::int16_t>(l);
      if (i < T) prnt[i + 1] = static_cast<std::int16_t>(l);
      int j = son[l];
      son[l] = static_cast<std::int16_t>(i);
      prnt[j] = static_cast<std::int16_t>(c);
      if (j < T) prnt[j + 1] = static_cast<std::int16_t>(c);
      son[c] = static_cast<std::int16_t>(j);
      c = l;
    }
    c = prnt[c];
  } while (c != 0);
}

}  // namespace

struct Lzhuf::State {
  Model model;

  // Encoder: the ring with a copy of its first F - 1 bytes behind it, so that
  // string comparisons need not wrap, and room for word-wide reads past that.
  std::array<std::uint8_t, N + F - 1 + 8> text_buf;
  // Search trees of ring positions, one per first byte, rooted at rson[N + 1 + c].
  std::array<std::int16_t, N + 1> lson;
  std::array<std::int16_t, N + 257> rson;
  std::array<std::int16_t, N + 1> dad;
  int match_length = 0;
  int match_position = 0;

  std::array<std::uint8_t, kBlockSize> in_block;
  // Decoder: the last N bytes produced (the window) followed by the bytes of
  // the current output piece; encoder: the output block.
  std::array<std::uint8_t, N + kBlockSize + F> out_buf;

  void InitTrees() {
    std::fill(rson.begin() + N + 1, rson.end(), static_cast<std::int16_t>(NIL));
    std::fill(dad.begin(), dad.end(), static_cast<std::int16_t>(NIL));
  }
  void InsertString(int r);
  void DeleteString(int p);
};

// Number of equal leading bytes of a and b, from 1 up to F (byte 0 is known
// to be equal); `less` tells whether a is below b at the first difference.
static inline int CompareStrings(const std::uint8_t* a, const std::uint8_t* b, bool& less) {
  int i = 1;
  while (i < F) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::uint64_t d = x ^ y;
    if (d != 0) {
      i += std::countr_zero(d) >> 3;
      if (i >= F) return F;
      less = a[i] < b[i];
      return i;
    }
    i += 8;
  }
  return F;
}

void Lzhuf::State::InsertString(int r) {
  const std::uint8_t* key = &text_buf[r];
  int p = N + 1 + key[0];
  lson[r] = rson[r] = NIL;
  match_length = 0;
  bool less = false;  // the first step goes to the root, kept as rson of the slot
  for (;;) {
    if (!less) {
      if (rson[p] != NIL) {
        p = rson[p];
      } else {
        rson[p] = static_cast<std::int16_t>(r);
        dad[r] = static_cast<std::int16_t>(p);
        return;
      }
    } else {
      if (lson[p] != NIL) {
        p = lson[p];
      } else {
        lson[p] = static_cast<std::int16_t>(r);
        dad[r] = static_cast<std::int16_t>(p);
        return;
      }
    }
    int i = CompareStrings(key, &text_buf[p], less);
    int position = ((r - p) & (N - 1)) - 1;
    if (i > match_length) {
      match_length = i;
      match_position = position;
      if (i >= F) break;
    } else if (i == match_length && position < match_position) {
      match_position = position;
    }
  }
  // A string equal in all F bytes: r takes p's place in the tree.
  dad[r] = dad[p];
  lson[r] = lson[p];
  rson[r] = rson[p];
  dad[lson[p]] = static_cast<std::int16_t>(r);
  dad[rson[p]] = static_cast<std::int16_t>(r);
  if (rson[dad[p]] == p) {
    rson[dad[p]] = static_cast<std::int16_t>(r);
  } else {
    lson[dad[p]] = static_cast<std::int16_t>(r);
  }
  dad[p] = NIL;
}

void Lzhuf::State::DeleteString(int p) {
  if (dad[p] == NIL) return;
  int q;
  if (rson[p] == NIL) {
    q = lson[p];
  } else if (lson[p] == NIL) {
    q = rson[p];
  } else {
    q = lson[p];
    if (rson[q] != NIL) {
      do q = rson[q];
      while (rson[q] != NIL);
      rson[dad[q]] = lson[q];
      dad[lson[q]] = dad[q];
      lson[q] = lson[p];
      dad[lson[p]] = static_cast<std::int16_t>(q);
    }
    rson[q] = rson[p];
    dad[rson[p]] = static_cast<std::int16_t>(q);
  }
  dad[q] = dad[p];
  if (rson[dad[p]] == p) {
    rson[dad[p]] = static_cast<std::int16_t>(q);
  } else {
    lson[dad[p]] = static_cast<std::int16_t>(q);
  }
  dad[p] = NIL;
}

namespace lzhuf {

void BitWriter::PutBits(int n, std::uint32_t code) {
  acc_ = (acc_ << n) | code;
  pending_ += n;
  while (pending_ >= 8) {
    pending_ -= 8;
    PutByte(static_cast<std::uint8_t>(acc_ >> pending_));
  }
}

void BitWriter::Finish() {
  if (pending_ > 0) PutByte(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
  pending_ = 0;
  FlushBlock();
}

void BitWriter::FlushBlock() {
  if (fill_ != 0 && status_ == 0) status_ = sink_.Write(block_, fill_);
  fill_ = 0;
}

}  // namespace lzhuf

Lzhuf::Lzhuf() : state_(std::make_unique<State>()) {}
Lzhuf::~Lzhuf() = default;

namespace {

// Bytes in from a source, a block at a time.
class ByteReader {
 public:
  ByteReader(std::uint8_t* block, ByteSource& source) : block_(block), source_(source) {}
  // Next byte, or -1 at the end of the input or after a failed read.
  int Get() {
    if (pos_ == fill_ && !Refill()) return -1;
    return block_[pos_++];
  }
  int status() const { return status_; }

 private:
  bool Refill() {
    if (ended_) return false;
    std::size_t got = 0;
    int rc = source_.Read(block_, kBlockSize, got);
    if (rc != 0) {
      status_ = rc;
      ended_ = true;
      got = 0;  // a failed read ends packing; its bytes are not used
    } else if (got < static_cast<std::size_t>(kBlockSize)) {
      ended_ = true;
    }
    pos_ = 0;
    fill_ = static_cast<int>(std::min<std::size_t>(got, kBlockSize));
    return fill_ > 0;
  }

  std::uint8_t* block_;
  ByteSource& source_;
  int pos_ = 0;
  int fill_ = 0;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace

int Lzhuf::LzhufEncode(ByteSource& source, ByteSink& sink, LzhufResult& result) {
  result = {};
  State& st = *state_;
  Model& m = st.model;
  m = kInitialModel;
  st.InitTrees();
  std::uint8_t* text_buf = st.text_buf.data();
  std::fill(st.text_buf.begin(), st.text_buf.end(), 0);
  std::memset(text_buf, ' ', kRingStart);

  BitWriter out(st.out_buf.data(), sink);
  ByteReader in(st.in_block.data(), source);
  std::uint16_t crc = kCrc16Initial;
  std::uint32_t read_count = 0;
  auto next_byte = [&]() -> int {
    int b = in.Get();
    if (b >= 0) {
      std::uint8_t byte = static_cast<std::uint8_t>(b);
      crc = UpdateCrc16(crc, &byte, 1);
      ++read_count;
    }
    return b;
  };

  int s = 0;
  int r = kRingStart;
  int len = 0;
  for (; len < F; ++len) {
    int b = next_byte();
    if (b < 0) break;
    text_buf[r + len] = static_cast<std::uint8_t>(b);
  }
  if (len > 0 && in.status() == 0) {
    for (int i = 1; i <= F; ++i) st.InsertString(r - i);
    st.InsertString(r);
    do {
      if (st.match_length > len) st.match_length = len;
      if (st.match_length <= THRESHOLD) {
        st.match_length = 1;
        int c = text_buf[r];
        // The code is the path from the root to the leaf: one bit per step,
        // 1 for an odd node (the second child).
        std::uint32_t code = 0;
        int n = 0;
        for (int k = m.prnt[c + T]; k != R; k = m.prnt[k]) code |= static_cast<std::uint32_t>(k & 1) << n++;
        out.PutBits(n, code);
        UpdateModel(m, c);
      } else {
        int c = st.match_length + 255 - THRESHOLD;
        std::uint32_t code = 0;
        int n = 0;
        for (int k = m.prnt[c + T]; k != R; k = m.prnt[k]) code |= static_cast<std::uint32_t>(k & 1) << n++;
        out.PutBits(n, code);
        UpdateModel(m, c);
        int u = st.match_position >> 6;
        out.PutBits(kPosition.code_len[u], kPosition.code[u] >> (8 - kPosition.code_len[u]));
        out.PutBits(6, st.match_position & 0x3F);
      }
      int last = st.match_length;
      int i = 0;
      for (; i < last; ++i) {
        int b = next_byte();
        if (b < 0) break;
        st.DeleteString(s);
        text_buf[s] = static_cast<std::uint8_t>(b);
        if (s < F - 1) text_buf[s + N] = static_cast<std::uint8_t>(b);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        st.InsertString(r);
      }
      while (i < last) {
        ++i;
        st.DeleteString(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len != 0) st.InsertString(r);
      }
    } while (len > 0 && out.status() == 0 && in.status() == 0);
  }
  out.Finish();

  crc_ = crc;
  result.packed_size = out.written();
  result.unpacked_size = read_count;
  result.crc16 = crc;
  if (in.status() != 0) return in.status();
  return out.status();
}

int Lzhuf::LzhufDecode(ByteSource& packed, std::int32_t count, ByteSink& sink, LzhufResult& result) {
  result = {};
  State& st = *state_;
  Model& m = st.model;
  m = kInitialModel;
  const std::int16_t* son = m.son.data();

  // buf[0 .. N) is the window: the N bytes before the current piece. At the
  // start it stands for ring bytes 4036..4095 (never written yet: zero) and
  // 0..4035 (spaces).
  std::uint8_t* buf = st.out_buf.data();
  std::memset(buf, 0, N - kRingStart);
  std::memset(buf + (N - kRingStart), ' ', kRingStart);
  int pos = N;

  std::uint8_t* in_block = st.in_block.data();
  int in_pos = 0;
  int in_fill = 0;
  bool in_ended = false;
  int read_status = 0;
  std::uint32_t packed_taken = 0;

  // Bits waiting, left-aligned.
  std::uint64_t bits = 0;
  int nbits = 0;
  auto refill = [&]() {
    while (nbits <= 56) {
      if (in_pos == in_fill) {
        if (!in_ended) {
          std::size_t got = 0;
          int rc = packed.Read(in_block, kBlockSize, got);
          if (rc != 0) {
            if (read_status == 0) read_status = rc;
            in_ended = true;
          } else if (got < static_cast<std::size_t>(kBlockSize)) {
            in_ended = true;
          }
          in_pos = 0;
          in_fill = static_cast<int>(std::min<std::size_t>(got, kBlockSize));
        }
        if (in_pos == in_fill) {
          // Past the end of the packed data: zero bits.
          nbits = 64;
          return;
        }
      }
      bits |= static_cast<std::uint64_t>(in_block[in_pos++]) << (56 - nbits);
      ++packed_taken;
      nbits += 8;
    }
  };
  // Bits used so far beyond the real packed input show up as a shortfall.
  std::int64_t bits_used = 0;

  std::uint16_t crc = kCrc16Initial;
  std::uint32_t written = 0;
  int write_status = 0;
  auto hand_on = [&]() {
    int n = pos - N;
    if (n == 0) return;
    crc = UpdateCrc16(crc, buf + N, n);
    write_status = sink.Write(buf + N, n);
    written += static_cast<std::uint32_t>(n);
    std::memmove(buf, buf + n, N);
    pos = N;
  };

  std::int32_t remaining = count;
  while (remaining > 0) {
    // Enough bits for the longest symbol code (the counts stay below
    // MAX_FREQ, which keeps the tree less than 22 levels deep) and a position.
    if (nbits < 40) refill();
    int c = son[R];
    int depth = 0;
    while (c < T) {
      c = son[c + static_cast<int>(bits >> 63)];
      bits <<= 1;
      ++depth;
    }
    nbits -= depth;
    bits_used += depth;
    c -= T;
    UpdateModel(m, c);
    if (c < 256) {
      buf[pos++] = static_cast<std::uint8_t>(c);
      --remaining;
    } else {
      int length = c - (255 - THRESHOLD);
      unsigned b = static_cast<unsigned>(bits >> 56);
      int code_len = kPosition.d_len[b];
      // The code and the 6 plain bits: code_len + 6 bits, the last 6 of them
      // the low bits of the position.
      int take = code_len + 6;
      unsigned low = static_cast<unsigned>(bits >> (64 - take)) & 0x3F;
      bits <<= take;
      nbits -= take;
      bits_used += take;
      int p = (kPosition.d_code[b] << 6) | static_cast<int>(low);
      const std::uint8_t* from = buf + pos - p - 1;
      std::uint8_t* to = buf + pos;
      if (p + 1 >= length) {
        std::memcpy(to, from, length);
      } else {
        for (int k = 0; k < length; ++k) to[k] = from[k];
      }
      pos += length;
      remaining -= length;
    }
    if (pos - N >= kBlockSize) {
      hand_on();
      if (write_status != 0) break;
    }
  }
  if (write_status == 0) hand_on();

  crc_ = crc;
  result.unpacked_size = written;
  result.crc16 = crc;
  result.packed_size = packed_taken;
  result.input_ran_out = bits_used > static_cast<std::int64_t>(packed_taken) * 8;
  if (write_status != 0) return write_status;
  return read_status;
}

}  // namespace tavo::archive
