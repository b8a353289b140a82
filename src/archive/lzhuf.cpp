#include "archive/lzhuf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "archive/crc.h"
#include "platform/processors.h"
#include "platform/workers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::archive {

using namespace lzhuf;

namespace {

// Ring index where writing starts; the bytes before it hold spaces.
constexpr int kRingStart = N - F;  // 4036

// Sentinel counts behind the last node: a search reads up to 31 of them
// (see LastBelow). The 40 more put the arrays behind at offsets where the
// decoder measured 2 % faster than with 32.
constexpr int kSentinels = 72;

// The adaptive Huffman model shared by both directions.
struct Model {
  // freq[T] is the 0xFFFF sentinel; the entries behind it are too, so that
  // the counts can be read kSentinels at a time up to it.
  std::array<std::uint16_t, T + kSentinels> freq;
  std::array<std::int16_t, T> son;  // first child, or T + symbol for a leaf
  // Parents; prnt[T + c] is the leaf of c. The entry behind those takes the
  // writes meant for a leaf's second child, which it does not have, so that a
  // move writes both children's entries without a branch on the kind of node.
  std::array<std::int16_t, T + N_CHAR + 1> prnt;
};

// Where a move puts the parent of the second child of a node whose first
// child is `son`: the child beside it, or the spare entry for a leaf.
inline int SecondChildSlot(int son) { return son < T ? son + 1 : T + N_CHAR; }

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
  for (int i = T; i < T + kSentinels; ++i) m.freq[i] = 0xFFFF;
  m.prnt[R] = 0;
  return m;
}

const Model kInitialModel = MakeInitialModel();

// The decoder's model also keeps, for each inner node n, the two nodes two
// levels below it: grand[2 * n + b] = son[son[n] + b]. The walk from the
// root then takes two levels per lookup that waits for the one before (the
// node below is looked up beside it, to tell whether it is a leaf). An entry
// whose node has a leaf below it is not kept and not read.
struct DecodeModel : Model {
  std::array<std::int16_t, 2 * T> grand;
};

inline void RefreshAllGrand(DecodeModel& m) {
  for (int n = 0; n < T; ++n) {
    const int s = m.son[n];
    if (s < T) {
      m.grand[2 * n] = m.son[s];
      m.grand[2 * n + 1] = m.son[s + 1];
    }
  }
}

// After nodes c and l have swapped their subtrees, whose tops are now j (at
// c) and i (at l): their grand entries swap, and their parents' entries for
// them take the new tops. Children always come in pairs from an even index,
// so a node's side below its parent is its lowest bit.
inline void SwapGrand(DecodeModel& m, int c, int l, int i, int j) {
  // Both entries of a node at once.
  std::uint32_t at_c, at_l;
  std::memcpy(&at_c, &m.grand[2 * c], 4);
  std::memcpy(&at_l, &m.grand[2 * l], 4);
  std::memcpy(&m.grand[2 * c], &at_l, 4);
  std::memcpy(&m.grand[2 * l], &at_c, 4);
  m.grand[2 * m.prnt[c] + (c & 1)] = static_cast<std::int16_t>(j);
  m.grand[2 * m.prnt[l] + (l & 1)] = static_cast<std::int16_t>(i);
}

// A model without grand entries has nothing to keep.
inline void RefreshAllGrand(Model&) {}
inline void SwapGrand(Model&, int, int, int, int) {}

DecodeModel MakeInitialDecodeModel() {
  DecodeModel m;
  static_cast<Model&>(m) = kInitialModel;
  m.grand = {};
  RefreshAllGrand(m);
  return m;
}

const DecodeModel kInitialDecodeModel = MakeInitialDecodeModel();

// A fresh model moves many nodes a long way: hundreds of leaves count 1 at
// the start, and a count that goes up to k takes its node past the whole run
// of counts k - 1. While the root's count is below kYoungRoot (and so every
// count), the decoder keeps for each count v the first node whose count is v
// or more (T when there is none). A count going up from k - 1 to k changes
// that entry of k alone, one less: counted down, it is the node's place
// whenever the node has to move (the last of the run of k - 1). A move
// changes no entry, as it leaves the counts where they stand. The place of a
// move is then one lookup instead of a scan; an older model goes on without
// the table. The root's count never falls back below kYoungRoot: it only
// grows, until the counts are halved at MAX_FREQ, which leaves at least half
// of it.
constexpr int kYoungRoot = 4096;
static_assert(kYoungRoot <= static_cast<int>(MAX_FREQ / 2));

struct YoungModel : DecodeModel {
  // 32-bit entries: their count-down (a read, a change and a write to memory
  // on every count-up) made the 545 small items of the benchmark 2 % slower
  // in 16 bits.
  std::array<std::int32_t, kYoungRoot + 1> first;
};

// The count of a node has gone up to k (a young model's table follows it).
inline void CountedUpTo(Model&, unsigned) {}
inline void CountedUpTo(YoungModel& m, unsigned k) { --m.first[k]; }

// The table of a fresh model, made by the compiler: a program that unpacks
// nothing spends no time on it, and a small item reads only its first entries.
constexpr std::array<std::int32_t, kYoungRoot + 1> MakeFreshFirst() {
  std::array<unsigned, T> freq{};
  for (int i = 0; i < N_CHAR; ++i) freq[i] = 1;
  for (int i = 0, j = N_CHAR; j < T; i += 2, ++j) freq[j] = freq[i] + freq[i + 1];
  std::array<std::int32_t, kYoungRoot + 1> first{};
  int i = 0;
  for (int v = 0; v <= kYoungRoot; ++v) {
    while (i < T && freq[i] < static_cast<unsigned>(v)) ++i;
    first[v] = i;
  }
  return first;
}

constexpr std::array<std::int32_t, kYoungRoot + 1> kFreshFirst = MakeFreshFirst();

// Fixed prefix code of the upper 6 bits of a match position: lengths 3, 4, 5,
// 6, 7 and 8 for 1, 3, 8, 12, 24 and 16 values, each code the next value of
// its length in ascending order of the upper bits.
struct PositionTables {
  std::array<std::uint8_t, 64> code_len;  // encoder: length per value
  std::array<std::uint8_t, 64> code;      // encoder: code per value, left-aligned in 8 bits
  std::array<std::uint8_t, 256> d_code;   // decoder: value per first byte of a code
  std::array<std::uint8_t, 256> d_len;    // decoder: code length per first byte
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
template <class M>
void Rebuild(M& m) {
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
  RefreshAllGrand(m);
}

// The last node from c + 1 on whose count is below k, given that freq[c + 1]
// is. The counts above c stand in ascending order (the sentinel ends them):
// the next eight are counted one by one, which covers most runs, and the
// counts after them are compared 32 at a time until one is k or more. The
// long runs of equal counts are those of the start of an item, where
// hundreds of leaves count 1: a scan of independent loads ends them sooner
// than a halving, whose every step waits for the load before. The answer is
// on the path of every move, so its wait counts.
[[gnu::always_inline]] inline int LastBelow(const std::uint16_t* freq, int c, unsigned k) {
  constexpr int kShort = 8;  // counts counted one by one
  // The counts below k among the next kShort, added up without a branch.
  // Loads of one count each: a count stored a moment ago comes straight from
  // the store, where a wider load that overlaps it may have to wait for the
  // store to reach the cache (the empty asm keeps the compiler from merging
  // them into one); measured, they beat the vector compare here.
  int part[4] = {};
#pragma GCC unroll 8
  for (int i = 0; i < kShort; ++i) {
    unsigned count = freq[c + 2 + i];
    asm("" : "+r"(count));
    part[i & 3] += count < k ? 1 : 0;
  }
  const int below = (part[0] + part[1]) + (part[2] + part[3]);
  if (below < kShort) return c + 1 + below;
  int l = c + 1 + kShort;
  // freq[l] < k here; the first count of k or more lies in (l, T]. The
  // scan reads up to 31 counts beyond T: the sentinels.
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi16(static_cast<short>(k));
  // Bit i set for each of the 16 counts from `from` on that is k or more.
  auto at_least16 = [&](int from) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + from + 8));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(key, a), _mm_setzero_si128()),
                        _mm_cmpeq_epi16(_mm_subs_epu16(key, b), _mm_setzero_si128()))));
  };
  for (;;) {
    const std::uint32_t at_least = at_least16(l + 1) | (at_least16(l + 17) << 16);
    if (at_least != 0) return l + std::countr_zero(at_least);
    l += 32;
  }
#else
  while (freq[l + 1] < k) ++l;
  return l;
#endif
}

// Node c's count has gone up to k and is now above the count of the next
// node: c changes places with the last node whose count is below k (the
// counts from c + 1 up to there are all k - 1), taking its subtree along.
// Returns the node's new index.
template <class M>
[[gnu::always_inline]] inline int MoveUp(M& m, int c, unsigned k) {
  std::uint16_t* freq = m.freq.data();
  std::int16_t* son = m.son.data();
  std::int16_t* prnt = m.prnt.data();
  int l;
  if constexpr (std::is_same_v<M, YoungModel>) {
    l = m.first[k];
  } else {
    l = LastBelow(freq, c, k);
  }
  freq[c] = freq[l];
  freq[l] = static_cast<std::uint16_t>(k);
  int i = son[c];
  prnt[i] = static_cast<std::int16_t>(l);
  prnt[SecondChildSlot(i)] = static_cast<std::int16_t>(l);
  int j = son[l];
  son[l] = static_cast<std::int16_t>(i);
  prnt[j] = static_cast<std::int16_t>(c);
  prnt[SecondChildSlot(j)] = static_cast<std::int16_t>(c);
  son[c] = static_cast<std::int16_t>(j);
  SwapGrand(m, c, l, i, j);
  return l;
}

// Counts one more occurrence of the node c and of every node above it,
// moving nodes up where the order of counts needs it, so that the tree stays
// a Huffman tree for the counts.
template <class M>
inline void CountUpFrom(M& m, int c) {
  std::uint16_t* freq = m.freq.data();
  const std::int16_t* prnt = m.prnt.data();
  // As in the walk: each parent's lookup waits for the one before, so the
  // index is pointer-sized and goes into the address as it is (the empty asm
  // keeps the compiler from sharing a doubled copy with the count's address,
  // one step more on the way).
  std::intptr_t n = c;
  do {
    const unsigned k = ++freq[n];
    CountedUpTo(m, k);
    if (k > freq[n + 1]) n = MoveUp(m, static_cast<int>(n), k);
    std::intptr_t up = n;
    asm("" : "+r"(up));
    n = prnt[up];
  } while (n != 0);
}

// Counts one more occurrence of symbol c (halving all counts first when the
// root's count has reached MAX_FREQ).
template <class M>
inline void UpdateModel(M& m, int c) {
  if (m.freq[R] >= MAX_FREQ) Rebuild(m);
  CountUpFrom(m, m.prnt[c + T]);
}

// The rest of a count update from node c, whose count k has gone above the
// next node's: the move and the climb from there, apart from the walk's
// loop, whose registers it would otherwise crowd.
template <class M>
[[gnu::noinline]] void MoveAndCountUp(M& m, int c, unsigned k) {
  c = MoveUp(m, c, k);
  c = m.prnt[c];
  if (c != 0) CountUpFrom(m, c);
}

// UpdateModel for a symbol whose path is known: node i of it (i = 0 the
// leaf, i = depth the root) at path[i * step]. While no node has moved, the
// node above is the next one of the path, which spares following the parent
// links one after the other; after a move they are followed as usual.
template <class M>
inline void UpdateModelOnPath(M& m, int symbol, const std::int16_t* path, int step, int depth) {
  if (m.freq[R] >= MAX_FREQ) {
    UpdateModel(m, symbol);
    return;
  }
  std::uint16_t* freq = m.freq.data();
  // The leaf is taken from path[0] like the others, unless the caller holds
  // it already (UpdateModelFromLeaf).
  for (int i = 0; i <= depth; ++i, path += step) {
    int c = *path;
    unsigned k = ++freq[c];
    CountedUpTo(m, k);
    if (k > freq[c + 1]) {
      MoveAndCountUp(m, c, k);
      return;
    }
  }
}

// The count update of a path whose leaf the caller has at hand (path[0] ==
// leaf, node i at path[i * step]): the leaf is counted without reading it
// back from the path just written, which would wait for that write. The
// caller has seen to a halving.
template <class M>
inline void CountUpPath(M& m, int leaf, const std::int16_t* path, int step, int depth) {
  std::uint16_t* freq = m.freq.data();
  const unsigned k = ++freq[leaf];
  CountedUpTo(m, k);
  if (k > freq[leaf + 1]) {
    MoveAndCountUp(m, leaf, k);
    return;
  }
  for (int i = 1; i <= depth; ++i) {
    path += step;
    const int c = *path;
    const unsigned kc = ++freq[c];
    CountedUpTo(m, kc);
    if (kc > freq[c + 1]) {
      MoveAndCountUp(m, c, kc);
      return;
    }
  }
}

// UpdateModelOnPath where the caller has the leaf at hand.
template <class M>
inline void UpdateModelFromLeaf(M& m, int symbol, int leaf, const std::int16_t* path, int step,
                                int depth) {
  if (m.freq[R] >= MAX_FREQ) {
    UpdateModel(m, symbol);
    return;
  }
  CountUpPath(m, leaf, path, step, depth);
}

// UpdateModelFromLeaf for a young model (path[-i] is node i of the symbol's
// path, the leaf first). Its counts are far from halving. Apart from the
// decoder's loop, where it would crowd the registers of the older model's
// update; a young model's time is short.
[[gnu::noinline]] void UpdateYoungModel(YoungModel& m, int leaf, const std::int16_t* path,
                                        int depth) {
  CountUpPath(m, leaf, path, -1, depth);
}

}  // namespace

// A match is copied in words of this size, the last one running past the
// match into bytes not produced yet.
constexpr int kCopyWord = 16;

// Copies `length` bytes (at most F) from `distance` bytes back to `to`; a
// short distance repeats the bytes it has just written, as a byte by byte
// copy does. Writes up to kCopyWord - 1 bytes beyond the match.
inline void CopyMatch(std::uint8_t* to, int distance, int length) {
  const std::uint8_t* from = to - distance;
  if (distance >= kCopyWord) {
    for (int k = 0; k < length; k += kCopyWord) std::memcpy(to + k, from + k, kCopyWord);
  } else if (distance == 1) {
    std::memset(to, *from, static_cast<std::size_t>(length));
  } else if (distance >= 8) {
    for (int k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
  } else {
    for (int k = 0; k < length; ++k) to[k] = from[k];
  }
}

struct Lzhuf::State {
  Model model;  // the encoder's
  YoungModel decode_model;
  std::array<std::uint8_t, kBlockSize> in_block;
  // Decoder: the last N bytes produced (the window) followed by the bytes of
  // the current output piece, and room for a match copy's last word to run
  // over; encoder: the output block.
  std::array<std::uint8_t, N + kBlockSize + F + kCopyWord> out_buf;
};

namespace {

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;  // the first byte in the top bits, so words compare like strings
}

}  // namespace

// The encoder's search trees. For each first byte c a binary tree of ring
// positions ordered by the F-byte strings that start there; an insertion
// finds the longest match on its path and, among equally long ones there,
// the nearest, and a position is deleted when the ring's free place reaches
// it.
//
// The strings are read from the text laid out in a line instead of from the
// ring: the ring's initial spaces, the input, and behind the input the F
// bytes that the ring holds there once the input has ended (those of N
// positions earlier, or the never written zeros). A node's string does not
// change while the node is in a tree, so both views agree; nodes are named by
// their place in the line, and kept in the slot of their ring position.
//
// Trees of different first bytes never share a node, so a keeper may keep
// only some of them (its group) and finds for their positions exactly what
// one keeper of all trees finds. The parallel encoder runs several.
//
// Each node also knows its neighbours in the tree's order (the strings just
// before and just after its own). A new string goes into the one empty place
// between its two neighbours whatever way it is found, so the tree takes the
// same shape when the place is found from a neighbour as when it is found by
// the walk from the root. Only the match, the nearest among the longest on
// the root's path, needs that walk, and the coder reads it only where a code
// starts: the keeper of all trees follows the codes, walks from the root
// there and puts the strings inside a match in from their neighbours.
struct Lzhuf::Finder {
  static constexpr std::int32_t kNone = -1;  // no node
  static constexpr std::int32_t kRoot = -2;  // the parent of a tree's root

  // One record per slot for the links the walk from the root does not read,
  // so that they share a cache line.
  struct alignas(16) Node {
    std::int32_t dad;  // kNone while the slot holds no node
    // The neighbours in the tree's order, the one before then the one
    // after (kNone at the ends).
    std::array<std::int32_t, 2> beside;
  };
  // The slots, and behind them one that takes the writes for "no node"
  // (see ScratchForNone).
  std::array<Node, N + 1> nodes;
  // The children, left then right side by side, so that the walk picks
  // the side by index instead of by a branch; apart from the other links, so
  // that the walk's reads fit the first-level cache.
  std::array<std::array<std::int32_t, 2>, N + 1> kids;
  std::array<std::int32_t, 256> root;
  std::array<bool, 256> mine{};
  int single = -1;                  // the group's byte when it has only one
  std::vector<std::int32_t> alive;  // own nodes not yet deleted, ascending
  std::size_t alive_head = 0;
  std::vector<std::int32_t> todo;  // own positions of the current chunk
  int match_length = 0;
  int match_position = 0;
  // When the last insertion found its whole string again, the distance back
  // to that copy (0 or less otherwise): repeated text tends to go on repeating at the
  // same distance.
  std::int32_t repeat_distance = 0;

  // Whether the order links are kept; only a keeper of all trees, which
  // follows the codes, uses them.
  bool ordered = false;
  // Following the codes: the next position where a code starts (-1 when not
  // followed), the distance back to the string the current match copies,
  // and the end of the input.
  std::int32_t code_start = -1;
  std::int32_t code_distance = 0;
  std::int32_t input_end = 0;
  // The node with the longest common prefix with the last inserted string,
  // and that length: the string one further on is near the next one in its
  // tree's order. It is one of that string's two neighbours in the order
  // (the one of the longer prefix), or the equal string it replaced.
  std::int32_t near_node = 0;
  int near_length = 0;
  // Below F: 1 when the last string comes after near_node's in the order.
  int near_side = 0;

  // Node j is deleted just before position j + N - F + 1 is inserted, when
  // the ring's free place moves over it.
  static constexpr std::int32_t kLifetime = N - F + 1;

  static int Slot(std::int32_t j) { return j & (N - 1); }
  // j's slot, or for kNone the scratch slot behind the others: a link of a
  // node that may be none is then set without a branch. (kNone's slot is
  // N - 1, and its sign bit the one more; the compiler had made the choice
  // a branch.)
  static_assert(kNone == -1);
  static int ScratchForNone(std::int32_t j) {
    return Slot(j) + static_cast<int>(static_cast<std::uint32_t>(j) >> 31);
  }

  // Before the first position: the encoder first inserts the F positions
  // before the start, nearest first; all of them begin with a space.
  //
  // A keeper of all trees may follow the codes of an input ending at line
  // position `follow_end`; the others keep no order (-1).
  void Begin(const std::uint8_t* line, std::int32_t follow_end = -1) {
    for (Node& n : nodes) n.dad = kNone;
    std::fill(root.begin(), root.end(), kNone);
    repeat_distance = 0;
    ordered = follow_end >= 0;
    code_start = -1;
    code_distance = 0;
    input_end = follow_end;
    near_length = 0;
    alive.clear();
    alive_head = 0;
    match_length = 0;
    match_position = 0;
    if (mine[' ']) {
      for (int i = 1; i <= F; ++i) {
        if (ordered) {
          InsertString<true>(line, kRingStart - i);
        } else {
          InsertString<false>(line, kRingStart - i);
        }
      }
      for (int j = kRingStart - F; j < kRingStart; ++j) alive.push_back(j);
    }
    if (ordered) code_start = kRingStart;
  }

  // With kOrdered the order links are kept as well.
  template <bool kOrdered>
  void InsertString(const std::uint8_t* line, std::int32_t r);
  // When r's string stands whole at the distance where the last one was
  // found, r takes that node's place (see InsertString) and the result is
  // that match.
  template <bool kOrdered>
  bool TakeRepeat(const std::uint8_t* line, std::int32_t r) {
    if (repeat_distance <= 0) return false;
    // The distance is below N, so q's slot holds node q or none.
    const std::int32_t q = r - repeat_distance;
    if (nodes[Slot(q)].dad != kNone && std::memcmp(line + q, line + r, F) == 0) {
      match_length = F;
      match_position = repeat_distance - 1;
      Replace<kOrdered>(line, q, r);
      return true;
    }
    repeat_distance = 0;
    return false;
  }
  void InsertBeside(const std::uint8_t* line, std::int32_t r, std::int32_t q);
  // Steps along the order before InsertBeside leaves it to the walk: on
  // text, the walk costs less than a second step (1 to 8 measured).
  static constexpr int kBesideSteps = 1;
  template <bool kOrdered>
  void DeleteString(const std::uint8_t* line, std::int32_t p);

  // Links r into the order beside p, on p's side `side` (1: after p).
  void LinkBeside(std::int32_t p, int side, std::int32_t r) {
    const std::int32_t o = nodes[Slot(p)].beside[side];
    nodes[Slot(r)].beside[side] = o;
    nodes[Slot(r)].beside[1 - side] = p;
    nodes[Slot(p)].beside[side] = r;
    if (o != kNone) nodes[Slot(o)].beside[1 - side] = r;
  }

  // Compares the strings at a and b: the number of equal leading bytes (F
  // when all are), plus kAfter when a's comes after b's.
  static constexpr int kAfter = 256;
  static int Compare(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
    // All 64 bytes from a and b at once (they may run past byte F - 1, into
    // the padding behind the line), without a branch on where they differ:
    // that place follows no pattern.
    auto equal_at = [a, b](int i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      return static_cast<std::uint64_t>(
                 static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))))
             << i;
    };
    const std::uint64_t equal_bytes = equal_at(0) | equal_at(16) | equal_at(32) | equal_at(48);
    const int equal = std::countr_one(equal_bytes);
    if (equal >= F) return F;
    return equal | (a[equal] > b[equal] ? kAfter : 0);
#else
    for (int i = 0; i < F; i += 8) {
      const std::uint64_t x = Load64(a + i);
      const std::uint64_t y = Load64(b + i);
      if (x != y) {
        // The words may run past byte F - 1 (into the padding behind the line).
        const int equal = i + (std::countl_zero(x ^ y) >> 3);
        if (equal >= F) return F;
        return equal | (x > y ? kAfter : 0);
      }
    }
    return F;
#endif
  }
  void SetParentLink(const std::uint8_t* line, std::int32_t old_node, std::int32_t new_node);
  template <bool kOrdered>
  void Replace(const std::uint8_t* line, std::int32_t p, std::int32_t r);

  // Following the codes (only a keeper of all trees does) through line
  // positions [from, to): every position is its own, and the one due for
  // deletion is the one kLifetime before (none before the first one
  // inserted). At each code start `on_code(j, match_length,
  // match_position)` is called with what the search found there.
  template <class OnCode>
  void Follow(const std::uint8_t* line, std::int32_t from, std::int32_t to, OnCode on_code) {
    for (std::int32_t j = from; j < to; ++j) {
      if (const std::int32_t due = j - kLifetime; due >= kRingStart - F)
        DeleteString<true>(line, due);
      if (j == code_start) {
        InsertString<true>(line, j);
        // What the coder will make of it: a literal, or a match it skips.
        const int length = std::min(match_length, input_end - j);
        code_start = j + (length > THRESHOLD ? length : 1);
        code_distance = match_position + 1;
        on_code(j, match_length, match_position);
      } else {
        // Inside a match: the coder reads nothing here. The string one
        // further on in the copied text shares all but the first byte of the
        // matched part.
        InsertBeside(line, j, j - code_distance);
      }
    }
  }

  // For a keeper that does not follow the codes, line positions [from, to):
  // inserts the own ones (after the deletions due before each) and writes
  // what each found to index j - from of the results.
  void Run(const std::uint8_t* line, std::int32_t from, std::int32_t to, std::uint8_t* len_out,
           std::uint16_t* pos_out) {
    todo.resize(static_cast<std::size_t>(to - from));
    std::size_t count = 0;
    if (single >= 0) {
      // A group of one byte: find its positions with memchr.
      const std::uint8_t* at = line + from;
      const std::uint8_t* end = line + to;
      while (at < end) {
        const void* hit = std::memchr(at, single, static_cast<std::size_t>(end - at));
        if (hit == nullptr) break;
        at = static_cast<const std::uint8_t*>(hit);
        todo[count++] = static_cast<std::int32_t>(at - line);
        ++at;
      }
    } else {
      for (std::int32_t j = from; j < to; ++j) {
        todo[count] = j;
        count += mine[line[j]];
      }
    }
    for (std::size_t t = 0; t < count; ++t) {
      const std::int32_t j = todo[t];
      DeleteDue<false>(line, j);
      InsertString<false>(line, j);
      alive.push_back(j);
      len_out[j - from] = static_cast<std::uint8_t>(match_length);
      pos_out[j - from] = static_cast<std::uint16_t>(match_position);
    }
  }

  // Deletes the own nodes due before position j is inserted.
  template <bool kOrdered>
  void DeleteDue(const std::uint8_t* line, std::int32_t j) {
    while (alive_head < alive.size() && alive[alive_head] <= j - kLifetime) {
      DeleteString<kOrdered>(line, alive[alive_head]);
      ++alive_head;
    }
    if (alive_head > 4 * static_cast<std::size_t>(N)) {
      alive.erase(alive.begin(), alive.begin() + static_cast<std::ptrdiff_t>(alive_head));
      alive_head = 0;
    }
  }
};

// Points the link that led to old_node (its parent's, or the tree's root) to
// new_node.
void Lzhuf::Finder::SetParentLink(const std::uint8_t* line, std::int32_t old_node,
                                  std::int32_t new_node) {
  std::int32_t parent = nodes[Slot(old_node)].dad;
  if (parent == kRoot) {
    root[line[old_node]] = new_node;
  } else {
    // The side by index: which side it is follows no pattern.
    std::array<std::int32_t, 2>& pair = kids[Slot(parent)];
    pair[pair[1] == old_node] = new_node;
  }
}

// Node r takes node p's place in the tree (p's string equals r's).
template <bool kOrdered>
void Lzhuf::Finder::Replace(const std::uint8_t* line, std::int32_t p, std::int32_t r) {
  const int ps = Slot(p);
  const int rs = Slot(r);
  kids[rs] = kids[ps];
  nodes[rs].dad = nodes[ps].dad;
  if constexpr (kOrdered) {
    nodes[rs].beside = nodes[ps].beside;
    nodes[ScratchForNone(nodes[ps].beside[0])].beside[1] = r;
    nodes[ScratchForNone(nodes[ps].beside[1])].beside[0] = r;
  }
  // Whether p has children follows no pattern: no branch.
  nodes[ScratchForNone(kids[ps][0])].dad = r;
  nodes[ScratchForNone(kids[ps][1])].dad = r;
  SetParentLink(line, p, r);
  nodes[ps].dad = kNone;
}

template <bool kOrdered>
void Lzhuf::Finder::InsertString(const std::uint8_t* line, std::int32_t r) {
  const std::uint8_t* key = line + r;
  const int rs = Slot(r);
  // Strings in a tree are all different (an equal one is replaced), and the
  // walk for a string that is there ends at its node whatever the tree's
  // shape: then that node is the match, the only one of length F, and r
  // takes its place. In repeated text (runs of spaces, indentation, repeated
  // lines) the string often stands again at the distance where the last one
  // was found; such a node, still in the tree, is taken without the walk.
  if (TakeRepeat<kOrdered>(line, r)) {
    if constexpr (kOrdered) {
      near_node = r - repeat_distance;
      near_length = F;
    }
    return;
  }
  kids[rs][0] = kids[rs][1] = kNone;
  std::int32_t p = root[key[0]];
  if (p == kNone) {
    root[key[0]] = r;
    nodes[rs].dad = kRoot;
    if constexpr (kOrdered) {
      nodes[rs].beside[0] = nodes[rs].beside[1] = kNone;
      near_length = 0;
    }
    match_length = 0;
    return;
  }
  // The best match so far as one number, longer first and then nearer (the
  // later line position): length << 32 | position in the line. Keeping it
  // with a max spares the walk two branches that follow no pattern.
  std::int64_t best = 0;
  // Byte 0 is equal in the whole tree; compare from byte 1, a word at a time.
  // (Starting from the prefix known from the ancestors would chain each step
  // to the one before and keep the processor from running ahead on the path
  // it guesses, which costs more than the bytes it saves.)
  const std::uint64_t head0 = Load64(key + 1);
  const std::uint64_t head1 = Load64(key + 9);
  std::uint64_t raw0;
  std::memcpy(&raw0, key + 1, 8);
  for (;;) {
    const std::uint8_t* node = line + p;
    const int ps = Slot(p);
    // Both children are read beside the comparison, which then only picks
    // one: the next step waits for the comparison, not for a read after it.
    const std::int32_t left = kids[ps][0];
    const std::int32_t right = kids[ps][1];
    // Bytes 1 to 16 are loaded at once, most walks decide within them; the
    // first word is told equal on the raw bytes, and only the word that
    // decides is turned for comparing.
    std::uint64_t y0, y1;
    std::memcpy(&y0, node + 1, 8);
    std::memcpy(&y1, node + 9, 8);
    bool first = raw0 != y0;
    std::uint64_t x = first ? head0 : head1;
    std::uint64_t y = __builtin_bswap64(first ? y0 : y1);
    int i = first ? 1 : 9;
    if (x == y) [[unlikely]] {
      do {
        i += 8;
        if (i >= F) break;
        x = Load64(key + i);
        y = Load64(node + i);
      } while (x == y);
    }
    // The words may run past byte F - 1 (into the padding behind the line):
    // equal up to there is a full match.
    i += std::countl_zero(x ^ y) >> 3;
    const int position = r - p - 1;
    if (i >= F) [[unlikely]] {
      // Equal in all F bytes: the nearest such string, and r takes p's place.
      match_length = F;
      match_position = position;
      repeat_distance = r - p;
      Replace<kOrdered>(line, p, r);
      if constexpr (kOrdered) {
        near_node = p;
        near_length = F;
      }
      return;
    }
    best = std::max(best, (static_cast<std::int64_t>(i) << 32) | p);
    // The side by index: which one it is follows no pattern a branch could
    // learn.
    const int side = x > y;
    const std::int32_t next = side ? right : left;
    if (next == kNone) {
      kids[ps][side] = r;
      nodes[rs].dad = p;
      if constexpr (kOrdered) {
        // r's neighbours in the order are p and the node that stood
        // beside p on r's side; both lie on the path, so the longer of
        // their prefixes is the longest found. Not the match itself: the
        // nearest of the longest may lie further along the order, a
        // poorer start for the string one further on.
        const std::int32_t other = nodes[ps].beside[side];
        LinkBeside(p, side, r);
        const int longest = static_cast<int>(best >> 32);
        near_node = longest > i ? other : p;
        near_length = longest;
        near_side = longest > i ? 1 - side : side;
      }
      match_length = static_cast<int>(best >> 32);
      match_position = r - static_cast<std::int32_t>(best & 0xFFFFFFFF) - 1;
      return;
    }
    p = next;
  }
}

// Inserts r starting from node q, a node of r's tree that is likely near r's
// string in the tree's order: from q along the order to the two nodes r's
// string falls between, and into the empty place there (q's child on that
// side, or else the other node's child on the side facing q: of two
// neighbours in a binary search tree one has that place free). The tree is
// the one the walk from the root makes; match_length and match_position are
// not set. After kBesideSteps steps along the order without arriving, or when
// q is no node, the walk from the root does it. (Climbing from q to the
// lowest ancestor whose subtree holds r's place and going down from there
// took longer than the walk: on text it visits 7.7 nodes where the walk
// visits 9.6, and its steps compare whole strings.)
// Inlined in the loop of Run, its only caller: a call cost a fifth of its
// instructions in saving and restoring registers.
[[gnu::always_inline]] inline void Lzhuf::Finder::InsertBeside(const std::uint8_t* line,
                                                               std::int32_t r, std::int32_t q) {
  const std::uint8_t* key = line + r;
  const int rs = Slot(r);
  if (TakeRepeat<true>(line, r)) {
    near_node = r - repeat_distance;
    near_length = F;
    return;
  }
  // The node nearest the last string one byte on, when it still starts like
  // r (q's first byte is r's first byte either way: q is r's tree's). When
  // the last string and that node differ within F bytes, r and q differ one
  // byte earlier, in the same bytes: the comparison is known.
  bool known = false;
  if (near_length > 1 && nodes[Slot(near_node + 1)].dad != kNone) {
    q = near_node + 1;
    known = near_length < F;
  }
  if (nodes[Slot(q)].dad != kNone) {
    int c = known ? (near_length - 1) | (near_side ? kAfter : 0) : Compare(key, line + q);
    int best = c & (kAfter - 1);
    std::int32_t best_node = q;
    const int side = c >> 8;  // 1: r after q
    for (int step = 0; best < F && step < kBesideSteps; ++step) {
      const std::int32_t o = nodes[Slot(q)].beside[side];
      if (o != kNone) {
        c = Compare(key, line + o);
        if ((c & (kAfter - 1)) > best) {
          best = c & (kAfter - 1);
          best_node = o;
        }
        if (best == F) break;
        if ((c >> 8) == side) {
          q = o;  // r lies beyond o as well
          continue;
        }
      }
      // r falls between q and o.
      kids[rs][0] = kids[rs][1] = kNone;
      std::int32_t& link = kids[Slot(q)][side];
      if (link == kNone) {
        link = r;
        nodes[rs].dad = q;
      } else {
        kids[Slot(o)][1 - side] = r;
        nodes[rs].dad = o;
      }
      LinkBeside(q, side, r);
      near_node = best_node;
      near_length = best;
      near_side = best_node == q ? side : 1 - side;
      return;
    }
    if (best == F) {
      // The same string is in the tree: r takes its place, as the walk would.
      repeat_distance = r - best_node;
      Replace<true>(line, best_node, r);
      near_node = best_node;
      near_length = F;
      return;
    }
  }
  InsertString<true>(line, r);
}

// Inlined in the loops that call it: a call saved and restored six
// registers for each position.
template <bool kOrdered>
[[gnu::always_inline]] inline void Lzhuf::Finder::DeleteString(const std::uint8_t* line,
                                                               std::int32_t p) {
  const int ps = Slot(p);
  if (nodes[ps].dad == kNone) return;
  std::int32_t q;
  if ((kids[ps][0] | kids[ps][1]) < 0) {
    // At most one child (kNone has all bits set): that one takes p's place,
    // or none.
    q = kids[ps][0] & kids[ps][1];
  } else {
    // Both children: the rightmost node of the left subtree, the one just
    // before p in the order, takes p's place. With the order kept it is
    // known at once, and it lies deeper than the left child when it is not
    // that child.
    bool deeper;
    if constexpr (kOrdered) {
      q = nodes[ps].beside[0];
      deeper = q != kids[ps][0];
    } else {
      q = kids[ps][0];
      deeper = kids[Slot(q)][1] != kNone;
      if (deeper) {
        do q = kids[Slot(q)][1];
        while (kids[Slot(q)][1] != kNone);
      }
    }
    if (deeper) {
      const int qs = Slot(q);
      kids[Slot(nodes[qs].dad)][1] = kids[qs][0];
      nodes[ScratchForNone(kids[qs][0])].dad = nodes[qs].dad;
      kids[qs][0] = kids[ps][0];
      nodes[Slot(kids[ps][0])].dad = q;
    }
    kids[Slot(q)][1] = kids[ps][1];
    nodes[Slot(kids[ps][1])].dad = q;
  }
  nodes[ScratchForNone(q)].dad = nodes[ps].dad;
  SetParentLink(line, p, q);
  nodes[ps].dad = kNone;
  if constexpr (kOrdered) {
    const std::int32_t before = nodes[ps].beside[0];
    const std::int32_t after = nodes[ps].beside[1];
    nodes[ScratchForNone(before)].beside[1] = after;
    nodes[ScratchForNone(after)].beside[0] = before;
  }
}

namespace lzhuf {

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

// Sends symbol c: its code is the path from the root to its leaf, one bit per
// step, 1 for an odd node (the second child); then counts it.
inline void EncodeSymbol(Model& m, BitWriter& out, int c) {
  std::uint32_t code = 0;
  int n = 0;
  std::int16_t path[T + 1];  // the leaf first, the root last
  for (int k = m.prnt[c + T]; k != R; k = m.prnt[k]) {
    path[n] = static_cast<std::int16_t>(k);
    code |= static_cast<std::uint32_t>(k & 1) << n++;
  }
  path[n] = R;
  out.PutBits(n, code);
  UpdateModelOnPath(m, c, path, 1, n);
}

inline void EncodePosition(BitWriter& out, int p) {
  // The prefix code of the upper bits and the six plain bits in one.
  const int u = p >> 6;
  const int n = kPosition.code_len[u];
  out.PutBits(n + 6, (static_cast<std::uint32_t>(kPosition.code[u] >> (8 - n)) << 6) |
                         static_cast<std::uint32_t>(p & 0x3F));
}

// The line: the ring's initial spaces, then the input, then room for what
// stands behind it. It grows with realloc, which moves the pages of a large
// block instead of copying them: on a large input, copying and touching
// fresh pages again would cost more than reading.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { std::free(data_); }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Makes the size `size`, keeping the bytes; false when memory runs out.
  bool Resize(std::size_t size) {
    if (size > capacity_) {
      std::size_t want = std::max(size, capacity_ * 2);
      void* grown = std::realloc(data_, want);
      if (grown == nullptr) return false;
      data_ = static_cast<std::uint8_t*>(grown);
      capacity_ = want;
    }
    size_ = size;
    return true;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Past this much input, it is read in blocks of kLargeBlock: a read of
// 4096 bytes is a system call for a file (2,560 for 10 MB, 3 ms).
constexpr std::size_t kLargeReadsFrom = 256 * 1024;
constexpr std::size_t kLargeBlock = 1024 * 1024;

// Reads the whole input behind what `line` holds (`start` bytes, the ring's
// spaces), in blocks of kBlockSize and, past kLargeReadsFrom bytes of
// input, of kLargeBlock. Returns the read status, or 8 when memory runs out.
int ReadInput(ByteSource& source, LineBuffer& line, std::size_t start) {
  for (;;) {
    const std::size_t at = line.size();
    const std::size_t block = at - start < kLargeReadsFrom ? kBlockSize : kLargeBlock;
    if (!line.Resize(at + block)) return 8;
    std::size_t got = 0;
    int rc = source.Read(line.data() + at, block, got);
    got = rc != 0 ? 0 : std::min(got, block);  // a failed read counts for nothing
    line.Resize(at + got);
    if (rc != 0) return rc;
    if (got < block) return 0;
  }
}

constexpr std::size_t kChunk = 1 << 14;  // positions per round of the search
constexpr std::size_t kSlots = 16;       // rounds the keepers may run ahead of the coder
// The coder, ahead of the keepers, waits for a round by sleeping this long
// and looking again, rather than in the wait of the round's counter, from
// which each keeper would wake it at the end of each round: a system call
// on the keeper's thread, and the coder's waits before going to sleep
// spinning beside it. On 2 cores, 10 MB of text packed 5 % faster so
// (medians 0.230 -> 0.219 s). A round keeps a keeper busy for about 0.3 ms,
// and the coder is rounds behind at most as long as the keepers take to the
// last one: the nap costs it nothing it has to wait for.
constexpr auto kCoderNap = std::chrono::microseconds(20);

}  // namespace

int Lzhuf::LzhufEncode(ByteSource& source, ByteSink& sink, LzhufResult& result) {
  result = {};
  State& st = *state_;
  LineBuffer line;
  if (!line.Resize(kRingStart)) return 8;
  std::memset(line.data(), ' ', kRingStart);
  int read_status = ReadInput(source, line, kRingStart);
  const std::size_t n = line.size() - kRingStart;
  result.unpacked_size = static_cast<std::uint32_t>(n);
  // The CRC-16 of the input, over it in blocks (the threaded search computes
  // it while the search runs).
  auto input_crc = [&line, n]() { return UpdateCrc16(kCrc16Initial, line.data() + kRingStart, n); };
  std::uint16_t crc = kCrc16Initial;
  if (read_status != 0) {
    crc_ = result.crc16 = input_crc();
    return read_status;
  }
  // Positions in the line are 32-bit; an item's size is too.
  if (n > static_cast<std::size_t>(INT32_MAX) - 2 * N) return 8;

  // Behind the input: what the ring holds there once the input has ended.
  if (!line.Resize(kRingStart + n + F + 8)) return 8;
  std::uint8_t* text = line.data();
  std::memset(text + kRingStart + n, 0, F + 8);
  for (std::size_t j = kRingStart + n; j < kRingStart + n + F; ++j)
    text[j] = j >= N ? text[j - N] : 0;

  BitWriter out(st.out_buf.data(), sink);
  if (n > 0) {
    bool done = false;
    // (The processors are counted only for an input that may use them: the
    // count is a system call, and most items are small.)
    if (threaded_search_ && n >= kParallelMinimum) {
      if (const unsigned cores = platform::ProcessorCount(); cores >= kPipelineCores) {
        // The coder needs a fraction of one core and mostly waits. Below
        // kParallelCores one keeper of all trees searches beside it.
        const unsigned finders = cores >= kParallelCores ? std::min(cores - 1, kMaxFinders) : 1;
        done = EncodeParallel(text, n, out, finders, crc);
      }
    }
    if (!done) {
      crc = input_crc();
      EncodeSequential(text, n, out);
    }
  }
  crc_ = result.crc16 = crc;
  out.Finish();
  result.packed_size = out.written();
  return out.status();
}

namespace {

// Codes what the search found at input position k of n: a literal, or a
// match (cut at the input's end). Returns the positions it covers.
inline std::size_t EncodeCode(Model& m, BitWriter& out, const std::uint8_t* input, std::size_t n,
                              std::size_t k, int length, int position) {
  if (static_cast<std::size_t>(length) > n - k) length = static_cast<int>(n - k);
  if (length <= THRESHOLD) {
    EncodeSymbol(m, out, input[k]);
    return 1;
  }
  EncodeSymbol(m, out, length + 255 - THRESHOLD);
  EncodePosition(out, position);
  return static_cast<std::size_t>(length);
}

// Codes the positions [k, end) of the input (and on into the next round as
// far as the last match reaches) from the search results of each position,
// which `lookup(k, length, position)` gives. Returns the next position to code.
template <class Lookup>
std::size_t CodeRound(Model& m, BitWriter& out, const std::uint8_t* input, std::size_t n,
                      std::size_t k, std::size_t end, Lookup lookup) {
  while (k < end && out.status() == 0) {
    int length;
    int position;
    lookup(k, length, position);
    k += EncodeCode(m, out, input, n, k, length, position);
  }
  return k;
}

}  // namespace

// The one-thread search's loop is inlined here. Aligned to a cache line, it
// keeps its place in the fetch blocks whatever the code before it takes:
// when that grew by 48 bytes, packing on one core took 2 % more time.
[[gnu::aligned(64)]] void Lzhuf::EncodeSequential(const std::uint8_t* line, std::size_t n,
                                                  BitWriter& out) {
  Model& m = state_->model;
  m = kInitialModel;
  if (!finder_) {
    finder_ = std::make_unique<Finder>();
    finder_->mine.fill(true);
  }
  Finder* finder = finder_.get();
  finder->Begin(line, static_cast<std::int32_t>(kRingStart + n));
  const std::uint8_t* input = line + kRingStart;
  // Each code is sent as soon as the search has found it: the coder's
  // chains of reads then overlap with the search's. After a failed write
  // nothing more is sent, and the search stops at the end of the round.
  auto code = [&m, &out, input, n](std::int32_t j, int length, int position) {
    if (out.status() != 0) return;
    EncodeCode(m, out, input, n, static_cast<std::size_t>(j - kRingStart), length, position);
  };
  for (std::size_t from = 0; from < n && out.status() == 0; from += kChunk) {
    finder->Follow(line, static_cast<std::int32_t>(kRingStart + from),
                   static_cast<std::int32_t>(kRingStart + std::min(n, from + kChunk)), code);
  }
}

bool Lzhuf::EncodeParallel(const std::uint8_t* line, std::size_t n, BitWriter& out,
                           unsigned finders, std::uint16_t& crc) {
  const std::uint8_t* input = line + kRingStart;
  const std::size_t rounds = (n + kChunk - 1) / kChunk;

  // Groups of first bytes of about equal weight: heaviest byte first, each
  // to the lightest group so far.
  std::array<std::uint64_t, 256> counts{};
  for (std::size_t k = 0; k < n; k += 7)
    ++counts[input[k]];  // a sample is enough to share out the work
  std::array<int, 256> order;
  for (int c = 0; c < 256; ++c) order[c] = c;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
  std::vector<std::unique_ptr<Finder>> keepers;
  std::vector<std::uint64_t> weight(finders, 0);
  for (unsigned g = 0; g < finders; ++g) keepers.push_back(std::make_unique<Finder>());
  std::array<std::uint8_t, 256> owner{};
  for (int c : order) {
    unsigned g =
        static_cast<unsigned>(std::min_element(weight.begin(), weight.end()) - weight.begin());
    keepers[g]->mine[c] = true;
    owner[c] = static_cast<std::uint8_t>(g);
    weight[g] += counts[c];
  }
  for (unsigned g = 0; g < finders; ++g) {
    Finder& f = *keepers[g];
    if (std::count(f.mine.begin(), f.mine.end(), true) == 1)
      f.single = static_cast<int>(std::find(f.mine.begin(), f.mine.end(), true) - f.mine.begin());
  }

  // Results of kSlots rounds at a time: the keepers fill the next ones while
  // the coder reads the oldest. Each keeper has arrays of its own, so that no
  // two threads write to the same cache lines.
  // (Left uninitialised: each keeper's first writes then touch its pages, on
  // its own thread, rather than the coder clearing megabytes before any
  // keeper starts.)
  // A keeper that follows the codes writes only the codes of a round, one
  // after the other, as position << 8 | length. Each line it writes to was
  // read by the coder kSlots rounds before and has to be taken back from
  // the coder's core, and the keeper's own writes behind it wait for that:
  // the codes in a row take a fifth of the lines that a length and a
  // position at each code's own place did, and the packing on two cores
  // 1 to 4 % less time.
  const bool follows = finders == 1;
  std::vector<std::unique_ptr<std::uint8_t[]>> lengths(finders);
  std::vector<std::unique_ptr<std::uint16_t[]>> positions(finders);
  std::unique_ptr<std::uint32_t[]> codes;
  if (follows) {
    codes = std::make_unique_for_overwrite<std::uint32_t[]>(kSlots * kChunk);
  } else {
    for (unsigned g = 0; g < finders; ++g) {
      lengths[g] = std::make_unique_for_overwrite<std::uint8_t[]>(kSlots * kChunk);
      positions[g] = std::make_unique_for_overwrite<std::uint16_t[]>(kSlots * kChunk);
    }
  }
  std::vector<std::atomic<std::size_t>> done(finders);  // rounds finished per keeper
  std::atomic<std::size_t> coded{0};                    // rounds the coder is through with
  platform::Workers pool;

  auto keeper = [&](unsigned g) {
    Finder& f = *keepers[g];
    // A single keeper holds all trees and follows the codes, as the
    // sequential search does.
    f.Begin(line, follows ? static_cast<std::int32_t>(kRingStart + n) : -1);
    for (std::size_t c = 0; c < rounds; ++c) {
      // The slot of round c held round c - kSlots; wait until the coder left it.
      for (std::size_t seen = coded.load(); seen + kSlots <= c; seen = coded.load())
        coded.wait(seen);
      if (pool.Stopping()) break;
      const auto from = static_cast<std::int32_t>(kRingStart + c * kChunk);
      const auto to = static_cast<std::int32_t>(kRingStart + std::min(n, (c + 1) * kChunk));
      const std::size_t slot = (c % kSlots) * kChunk;
      if (follows) {
        std::uint32_t* at = codes.get() + slot;
        f.Follow(line, from, to, [&at](std::int32_t, int length, int position) {
          *at++ = static_cast<std::uint32_t>(position) << 8 | static_cast<std::uint32_t>(length);
        });
      } else {
        f.Run(line, from, to, lengths[g].get() + slot, positions[g].get() + slot);
      }
      done[g].store(c + 1);  // the coder looks (see kCoderNap)
    }
  };

  // A stopped keeper waiting for the coder is let go at once.
  auto wake = [&] {
    coded.store(rounds + kSlots);
    coded.notify_all();
  };
  if (pool.Start(finders, keeper, wake) < finders) {
    pool.Join();
    return false;
  }

  crc = UpdateCrc16(kCrc16Initial, input, n);
  Model& m = state_->model;
  m = kInitialModel;
  std::size_t k = 0;
  for (std::size_t c = 0; c < rounds && out.status() == 0; ++c) {
    for (unsigned g = 0; g < finders; ++g) {
      while (done[g].load() < c + 1) std::this_thread::sleep_for(kCoderNap);
    }
    std::size_t end = std::min(n, (c + 1) * kChunk);
    if (follows) {
      // The round's codes, one for each code start from k to end.
      const std::uint32_t* next = codes.get() + (c % kSlots) * kChunk;
      k = CodeRound(m, out, input, n, k, end, [&next](std::size_t, int& length, int& position) {
        length = static_cast<int>(*next & 0xFF);
        position = static_cast<int>(*next++ >> 8);
      });
    } else {
      k = CodeRound(m, out, input, n, k, end, [&](std::size_t at, int& length, int& position) {
        std::size_t i = (at / kChunk % kSlots) * kChunk + at % kChunk;
        unsigned g = owner[input[at]];
        length = lengths[g][i];
        position = positions[g][i];
      });
    }
    if (k >= end) {
      coded.store(c + 1);
      coded.notify_all();
    }
  }
  pool.Join();
  return true;
}

// Aligned to a cache line, so that code growing before it does not move its
// loops (the walk above all) within the fetch blocks. The count update's
// functions are left where they fall: aligned too, they are shared with the
// packing coder, which measured 1 % slower so.
[[gnu::aligned(64)]] int Lzhuf::LzhufDecode(ByteSource& packed, std::int32_t count, ByteSink& sink,
                                            LzhufResult& result) {
  result = {};
  State& st = *state_;
  YoungModel& m = st.decode_model;
  static_cast<DecodeModel&>(m) = kInitialDecodeModel;
  {
    // Each symbol gives at least one byte and counts the root up by one: the
    // entries of the counts the item can reach are set.
    const auto reach = static_cast<std::size_t>(
        std::min<std::int64_t>(kYoungRoot, N_CHAR + std::max<std::int64_t>(count, 0)));
    std::memcpy(m.first.data(), kFreshFirst.data(), (reach + 1) * sizeof m.first[0]);
  }
  const std::int16_t* son = m.son.data();
  const std::int16_t* grand = m.grand.data();
  std::int16_t path[T + 1];  // the nodes of the symbol being decoded, the root first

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
    // Eight bytes at once while the block has them: the bits below the
    // counted ones are the stream's next bits, which the next load sets again.
    if (in_fill - in_pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in_block + in_pos, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      bits |= word >> nbits;
      int take = (63 - nbits) >> 3;
      in_pos += take;
      packed_taken += static_cast<std::uint32_t>(take);
      nbits += take * 8;
      return;
    }
    while (nbits <= 56) {
      if (in_pos == in_fill) {
        if (!in_ended) {
          std::size_t got = 0;
          int rc = packed.Read(in_block, kBlockSize, got);
          if (rc != 0) {
            // The rest is decoded from what came and then zero bits.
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
  // The CRC-16 at `count` bytes, kept when the output runs past it.
  bool past_count = false;
  std::uint16_t count_crc = kCrc16Initial;
  auto hand_on = [&]() {
    int n = pos - N;
    if (n == 0) return;
    if (!past_count && std::int64_t{written} + n > count) {
      const int head = static_cast<int>(std::max<std::int64_t>(count - std::int64_t{written}, 0));
      count_crc = UpdateCrc16(crc, buf + N, head);
      crc = UpdateCrc16(count_crc, buf + N + head, n - head);
      past_count = true;
    } else {
      crc = UpdateCrc16(crc, buf + N, n);
    }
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
    path[0] = R;
    // Pointer-sized, so that a node read goes into the next address as it
    // is: the walk waits for each lookup, and every step in between counts.
    std::intptr_t c = son[R];
    std::intptr_t leaf;  // the leaf's node
    int depth = 0;
    for (;;) {
      // Two levels a step: the node two below is looked up at once, the
      // one between beside it. The next two bits pick the grand entry of
      // the first child c: the one of the node below (2 * (c + bit 1)), and
      // in it the side (bit 2).
      const auto two_bits = static_cast<std::intptr_t>(bits >> 62);
      const std::intptr_t node = c + (two_bits >> 1);
      const std::intptr_t below = son[node];
      const std::intptr_t two_below = grand[2 * c + two_bits];
      path[++depth] = static_cast<std::int16_t>(node);
      if (below >= T) {
        leaf = node;
        c = below;
        bits <<= 1;
        break;
      }
      leaf = below + (two_bits & 1);
      path[++depth] = static_cast<std::int16_t>(leaf);
      bits <<= 2;
      c = two_below;
      if (c >= T) break;
    }
    nbits -= depth;
    bits_used += depth;
    const int symbol = static_cast<int>(c - T);
    if (m.freq[R] < kYoungRoot) {
      UpdateYoungModel(m, static_cast<int>(leaf), path + depth, depth);
    } else {
      UpdateModelFromLeaf(static_cast<DecodeModel&>(m), symbol, static_cast<int>(leaf),
                          path + depth, -1, depth);
    }
    if (symbol < 256) {
      buf[pos++] = static_cast<std::uint8_t>(symbol);
      --remaining;
    } else {
      int length = symbol - (255 - THRESHOLD);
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
      CopyMatch(buf + pos, p + 1, length);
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
  result.count_crc16 = past_count ? count_crc : crc;
  result.packed_size = packed_taken;
  result.input_ran_out = bits_used > static_cast<std::int64_t>(packed_taken) * 8;
  if (write_status != 0) return write_status;
  return read_status;
}

}  // namespace tavo::archive
