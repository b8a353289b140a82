// A plain, slow model of the packed format for the codec tests: bits one at a
// time, ring indices taken modulo the ring size, byte-by-byte comparisons.
// The tests check the real codec against it, and read streams back as a list
// of literals and matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::archive::reference {

constexpr int kN = 4096, kF = 60, kThreshold = 2, kChars = 314, kT = 627, kR = 626, kNil = 4096;

struct Model {
  std::vector<unsigned> freq = std::vector<unsigned>(kT + 1);
  std::vector<int> son = std::vector<int>(kT);
  std::vector<int> prnt = std::vector<int>(kT + kChars);
  Model() {
    for (int i = 0; i < kChars; ++i) freq[i] = 1, son[i] = i + kT, prnt[i + kT] = i;
    for (int i = 0, j = kChars; j < kT; i += 2, ++j) {
      freq[j] = freq[i] + freq[i + 1];
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    freq[kT] = 0xFFFF;
    prnt[kR] = 0;
  }
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kT; ++i)
      if (son[i] >= kT) freq[j] = (freq[i] + 1) / 2, son[j] = son[i], ++j;
    for (int i = 0; j < kT; i += 2, ++j) {
      unsigned f = freq[i] + freq[i + 1];
      int k = j - 1;
      while (f < freq[k]) --k;
      ++k;
      for (int m = j; m > k; --m) freq[m] = freq[m - 1], son[m] = son[m - 1];
      freq[k] = f;
      son[k] = i;
    }
    for (int i = 0; i < kT; ++i) {
      if (son[i] >= kT)
        prnt[son[i]] = i;
      else
        prnt[son[i]] = prnt[son[i] + 1] = i;
    }
  }
  void Update(int c) {
    if (freq[kR] >= 0x8000) Rebuild();
    c = prnt[c + kT];
    do {
      unsigned k = ++freq[c];
      if (k > freq[c + 1]) {
        int l = c + 1;
        while (k > freq[l + 1]) ++l;
        freq[c] = freq[l];
        freq[l] = k;
        int i = son[c];
        prnt[i] = l;
        if (i < kT) prnt[i + 1] = l;
        int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < kT) prnt[j + 1] = c;
        son[c] = j;
        c = l;
      }
      c = prnt[c];
    } while (c != 0);
  }
};

// Code length and code of the upper 6 bits of a position.
inline void PositionCode(int u, int& len, unsigned& code) {
  len = 0;
  code = 0;
  static const int kCounts[] = {1, 3, 8, 12, 24, 16};
  unsigned value = 0;
  int v = 0;
  for (int li = 0; li < 6; ++li, value <<= 1)
    for (int k = 0; k < kCounts[li]; ++k, ++v, ++value)
      if (v == u) {
        len = li + 3;
        code = value;
        return;
      }
}

// One coded step: a literal byte, or a match of `length` at `position`.
struct Token {
  bool match;
  int value;     // the byte, or the match length
  int position;  // matches only
  bool operator==(const Token&) const = default;
};
inline Token Lit(char c) { return {false, static_cast<unsigned char>(c), 0}; }
inline Token Match(int length, int position) { return {true, length, position}; }

// Decodes up to `count` bytes, collecting the tokens; bits past the end of
// `packed` read as 0.
inline std::string Decode(const std::string& packed, long count,
                          std::vector<Token>* tokens = nullptr) {
  Model m;
  std::vector<unsigned char> ring(kN, 0);
  for (int i = 0; i < kN - kF; ++i) ring[i] = ' ';
  int r = kN - kF;
  std::size_t bit = 0;
  auto next = [&]() -> int {
    std::size_t byte = bit / 8;
    int b =
        byte < packed.size() ? (static_cast<unsigned char>(packed[byte]) >> (7 - bit % 8)) & 1 : 0;
    ++bit;
    return b;
  };
  std::string out;
  while (count > 0) {
    int c = m.son[kR];
    while (c < kT) c = m.son[c + next()];
    c -= kT;
    m.Update(c);
    if (c < 256) {
      out += static_cast<char>(c);
      ring[r] = static_cast<unsigned char>(c);
      r = (r + 1) % kN;
      --count;
      if (tokens) tokens->push_back(Lit(static_cast<char>(c)));
    } else {
      int length = c - 253;
      // Find u from the prefix code, then the 6 plain bits.
      unsigned code = 0;
      int len = 0, u = -1;
      while (u < 0) {
        code = code << 1 | next();
        ++len;
        for (int v = 0; v < 64; ++v) {
          int vl;
          unsigned vc;
          PositionCode(v, vl, vc);
          if (vl == len && vc == code) u = v;
        }
      }
      int low = 0;
      for (int k = 0; k < 6; ++k) low = low << 1 | next();
      int p = u * 64 + low;
      int from = ((r - p - 1) % kN + kN) % kN;
      for (int k = 0; k < length; ++k) {
        unsigned char b = ring[(from + k) % kN];
        out += static_cast<char>(b);
        ring[r] = b;
        r = (r + 1) % kN;
      }
      count -= length;
      if (tokens) tokens->push_back(Match(length, p));
    }
  }
  return out;
}

// A stream of literals only, as a plainer -lh1- encoder than ours may write
// it: every byte coded as itself, no match looked for. Any decoder of the
// format unpacks it; ours packs the same text differently.
inline std::string EncodeLiteralsOnly(const std::string& input) {
  Model m;
  std::vector<bool> bits;
  for (unsigned char c : input) {
    std::vector<bool> code;  // from the leaf up
    for (int k = m.prnt[c + kT]; k != kR; k = m.prnt[k]) code.push_back((k & 1) != 0);
    bits.insert(bits.end(), code.rbegin(), code.rend());
    m.Update(c);
  }
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t b = 0; b < bits.size(); ++b)
    if (bits[b]) out[b / 8] = static_cast<char>(out[b / 8] | (0x80 >> (b % 8)));
  return out;
}

// The encoder with its search trees, sending bits one at a time.
class Encoder {
 public:
  std::string Encode(const std::string& input) {
    std::size_t in = 0;
    std::fill(rson_.begin() + kN + 1, rson_.end(), kNil);
    std::fill(dad_.begin(), dad_.end(), kNil);
    for (int i = 0; i < kN - kF; ++i) text_[i] = ' ';
    int s = 0, r = kN - kF, len = 0;
    for (; len < kF && in < input.size(); ++len)
      text_[r + len] = static_cast<unsigned char>(input[in++]);
    if (len == 0) return {};
    for (int i = 1; i <= kF; ++i) Insert(r - i);
    Insert(r);
    do {
      if (match_length_ > len) match_length_ = len;
      if (match_length_ <= kThreshold) {
        match_length_ = 1;
        Symbol(text_[r]);
      } else {
        Symbol(match_length_ + 253);
        int u = match_position_ >> 6, plen;
        unsigned code;
        PositionCode(u, plen, code);
        Bits(plen, code);
        Bits(6, match_position_ & 63);
      }
      int last = match_length_, i = 0;
      for (; i < last && in < input.size(); ++i) {
        Delete(s);
        text_[s] = static_cast<unsigned char>(input[in++]);
        if (s < kF - 1) text_[s + kN] = text_[s];
        s = (s + 1) % kN;
        r = (r + 1) % kN;
        Insert(r);
      }
      while (i++ < last) {
        Delete(s);
        s = (s + 1) % kN;
        r = (r + 1) % kN;
        if (--len) Insert(r);
      }
    } while (len > 0);
    std::string out((bits_.size() + 7) / 8, '\0');
    for (std::size_t b = 0; b < bits_.size(); ++b)
      if (bits_[b]) out[b / 8] = static_cast<char>(out[b / 8] | (0x80 >> (b % 8)));
    return out;
  }

  // Length of the longest Huffman code sent so far.
  int longest_code = 0;

 private:
  void Bits(int n, unsigned code) {
    for (int k = n - 1; k >= 0; --k) bits_.push_back((code >> k) & 1);
  }
  void Symbol(int c) {
    std::vector<int> path;
    for (int k = model_.prnt[c + kT]; k != kR; k = model_.prnt[k]) path.push_back(k & 1);
    if (static_cast<int>(path.size()) > longest_code) longest_code = static_cast<int>(path.size());
    for (auto it = path.rbegin(); it != path.rend(); ++it) bits_.push_back(*it);
    model_.Update(c);
  }
  void Insert(int r) {
    int p = kN + 1 + text_[r];
    lson_[r] = rson_[r] = kNil;
    match_length_ = 0;
    int cmp = 1;
    for (;;) {
      int& child = cmp >= 0 ? rson_[p] : lson_[p];
      if (child == kNil) {
        child = r;
        dad_[r] = p;
        return;
      }
      p = child;
      int i = 1;
      for (; i < kF; ++i)
        if ((cmp = text_[r + i] - text_[p + i]) != 0) break;
      int position = ((r - p) % kN + kN) % kN - 1;
      if (i > match_length_) match_length_ = i, match_position_ = position;
      if (i == match_length_ && position < match_position_) match_position_ = position;
      if (i >= kF) break;
    }
    dad_[r] = dad_[p], lson_[r] = lson_[p], rson_[r] = rson_[p];
    dad_[lson_[p]] = r, dad_[rson_[p]] = r;
    (rson_[dad_[p]] == p ? rson_[dad_[p]] : lson_[dad_[p]]) = r;
    dad_[p] = kNil;
  }
  void Delete(int p) {
    if (dad_[p] == kNil) return;
    int q;
    if (rson_[p] == kNil)
      q = lson_[p];
    else if (lson_[p] == kNil)
      q = rson_[p];
    else {
      q = lson_[p];
      if (rson_[q] != kNil) {
        while (rson_[q] != kNil) q = rson_[q];
        rson_[dad_[q]] = lson_[q];
        dad_[lson_[q]] = dad_[q];
        lson_[q] = lson_[p];
        dad_[lson_[p]] = q;
      }
      rson_[q] = rson_[p];
      dad_[rson_[p]] = q;
    }
    dad_[q] = dad_[p];
    (rson_[dad_[p]] == p ? rson_[dad_[p]] : lson_[dad_[p]]) = q;
    dad_[p] = kNil;
  }

  Model model_;
  std::vector<unsigned char> text_ = std::vector<unsigned char>(kN + kF - 1, 0);
  std::vector<int> lson_ = std::vector<int>(kN + 1), rson_ = std::vector<int>(kN + 257),
                   dad_ = std::vector<int>(kN + 1);
  int match_length_ = 0, match_position_ = 0;
  std::vector<bool> bits_;
};

}  // namespace tavo::archive::reference
