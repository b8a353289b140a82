#include "archive/lzhuf.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc.h"
#include "lzhuf_reference.h"
#include "lzhuf_support.h"
#include "platform/processors.h"
#include "platform/workers.h"

namespace tavo::archive {
namespace {

using reference::Lit;
using reference::Match;
using reference::Token;
using testing::Pack;
using testing::RandomBytes;
using testing::SnippetText;
using testing::Unpack;

// Runs `body` on a thread allowed on the first `cores` of this process's
// cores only (all of them when it has fewer): on one the codec packs large
// inputs without threads of its own, on two one thread searches beside the
// coder.
template <class Body>
void OnCores(int cores, Body body) {
  std::thread worker([&body, cores] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    body();
  });
  worker.join();
}

std::vector<Token> TokensOf(const std::string& packed, long count) {
  std::vector<Token> tokens;
  reference::Decode(packed, count, &tokens);
  return tokens;
}

// The small worked streams: what the encoder chooses for each.
TEST(LzhufEncode, WorkedStreams) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Token> tokens;
  };
  const Case cases[] = {
      {"one byte", "Q", {Lit('Q')}},
      // The match overlaps the bytes it produces.
      {"60 times A", std::string(60, 'A'), {Lit('A'), Match(59, 0)}},
      // The ring starts filled with spaces.
      {"ten spaces and X", std::string(10, ' ') + "X", {Match(10, 0), Lit('X')}},
      {"ABCABCABCABC", "ABCABCABCABC", {Lit('A'), Lit('B'), Lit('C'), Match(9, 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LzhufResult result;
    std::string packed = Pack(c.text, &result);
    EXPECT_EQ(TokensOf(packed, static_cast<long>(c.text.size())), c.tokens);
    EXPECT_EQ(result.packed_size, packed.size());
    EXPECT_EQ(result.unpacked_size, c.text.size());
    EXPECT_EQ(result.crc16, Crc16Of(c.text));
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(c.text.size())), c.text);
  }
}

// One literal: its code, then zero bits to the end of the last byte.
TEST(LzhufEncode, OneByteIsOneCodeAndZeroFill) {
  std::string packed = Pack("Q");
  // The initial tree puts every leaf 8 or 9 levels deep.
  ASSERT_EQ(packed.size(), 2u);
  reference::Encoder ref;
  EXPECT_EQ(packed, ref.Encode("Q"));
  EXPECT_EQ(ref.longest_code, 9);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]) & 0x7F, 0);
}

// The most a stream can expand: one run of a single byte is coded as
// longest matches at position 0, whose length symbol soon sits right below
// the root. Its ratio comes close to the bound and never passes it, at every
// length along the way.
TEST(LzhufBound, ALongRunComesCloseToTheBoundAndStaysWithinIt) {
  EXPECT_EQ(lzhuf::MaxUnpackedSize(1000), 48000);
  EXPECT_EQ(lzhuf::MaxUnpackedSize(1), 8);  // 8 bits hold no match, but literals
  EXPECT_EQ(lzhuf::MaxUnpackedSize(2), 66);
  EXPECT_EQ(lzhuf::MaxUnpackedSize(-5), 0);
  // A file of one byte whose code is eight bits long packs to one byte.
  int one_byte_streams = 0;
  for (int c = 0; c < 256; ++c) {
    const std::string packed = Pack(std::string(1, static_cast<char>(c)));
    if (packed.size() != 1) continue;
    ++one_byte_streams;
    EXPECT_LE(1, lzhuf::MaxUnpackedSize(1));
  }
  EXPECT_GT(one_byte_streams, 0);
  for (std::size_t size : {std::size_t{1}, std::size_t{61}, std::size_t{4096}, std::size_t{100000},
                           std::size_t{3000000}}) {
    const std::string run(size, 'A');
    const std::string packed = Pack(run);
    EXPECT_LE(static_cast<std::int64_t>(size),
              lzhuf::MaxUnpackedSize(static_cast<std::int64_t>(packed.size())))
        << size;
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(size)), run) << size;
    if (size >= 100000) {
      EXPECT_GT(static_cast<double>(size), 0.98 * static_cast<double>(lzhuf::MaxUnpackedSize(
                                                      static_cast<std::int64_t>(packed.size()))))
          << size << " packs to " << packed.size();
    }
  }
}

TEST(LzhufEncode, EmptyInputGivesEmptyStream) {
  LzhufResult result;
  EXPECT_EQ(Pack("", &result), "");
  EXPECT_EQ(result.packed_size, 0u);
  EXPECT_EQ(result.crc16, 0);
}

// Inputs around the block and window sizes, past the first rebuild of the
// counts, and of several kinds: each packs to the same bytes as the plain
// model of the format, and unpacks to itself.
TEST(LzhufEncode, MatchesPlainModelAndRoundTrips) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string runs;
  for (int i = 0; i < 300; ++i)
    runs += std::string(static_cast<std::size_t>(i % 70 + 1), static_cast<char>('a' + i % 3));
  std::string binary =
      RandomBytes(3000, 5) + std::string(5000, '\0') + RandomBytes(3000, 6) + SnippetText(9000, 7);
  const Case cases[] = {
      {"two bytes", "ab"},
      {"59 bytes", SnippetText(59, 1)},
      {"61 bytes", SnippetText(61, 1)},
      {"4095 bytes", SnippetText(4095, 2)},
      {"4096 bytes", SnippetText(4096, 2)},
      {"4097 bytes", SnippetText(4097, 2)},
      {"8192 bytes", SnippetText(8192, 3)},
      {"3 x 4096 random bytes", RandomBytes(3 * 4096, 3)},
      // Nearly all literals: more than 32455 symbols, so the counts are
      // halved at least once on both sides.
      {"past the first rebuild", RandomBytes(40000, 4)},
      {"long text", SnippetText(200000, 4)},
      {"runs", runs},
      {"binary mix", binary},
      {"all one byte", std::string(50000, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LzhufResult result;
    std::string packed = Pack(c.text, &result);
    reference::Encoder ref;
    EXPECT_EQ(packed, ref.Encode(c.text));
    EXPECT_EQ(result.packed_size, packed.size());
    EXPECT_EQ(result.unpacked_size, c.text.size());
    EXPECT_EQ(result.crc16, Crc16Of(c.text));
    LzhufResult back;
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(c.text.size()), &back), c.text);
    EXPECT_EQ(back.crc16, Crc16Of(c.text));
    EXPECT_EQ(back.packed_size, packed.size());
    EXPECT_FALSE(back.input_ran_out);
  }
  EXPECT_GT(TokensOf(Pack(RandomBytes(40000, 4)), 40000).size(), 32455u);
}

// Large inputs are packed with the search trees spread over threads, on two
// cores by one keeper of all trees on a thread of its own, or on one core by
// that keeper on the coder's thread; the bytes must be those of the plain
// model all the same.
TEST(LzhufEncode, LargeInputsMatchPlainModel) {
  std::string text = SnippetText(700000, 61) + RandomBytes(20000, 62) + SnippetText(400001, 63);
  const std::string cases[] = {text, std::string(Lzhuf::kParallelMinimum + 1, ' '),
                               RandomBytes(Lzhuf::kParallelMinimum, 64)};
  auto check = [&cases]() {
    for (const std::string& input : cases) {
      SCOPED_TRACE(input.size());
      LzhufResult result;
      std::string packed = Pack(input, &result);
      EXPECT_EQ(packed, reference::Encoder().Encode(input));
      EXPECT_EQ(result.crc16, Crc16Of(input));
      EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(input.size())), input);
    }
  };
  check();
  for (int cores : {1, 2}) OnCores(cores, check);
}

// Search threads that cannot all start leave the packing to this thread:
// the same bytes whether none started or only some.
TEST(LzhufEncode, SearchThreadsThatFailToStartLeaveTheSameBytes) {
  if (platform::ProcessorCount() < Lzhuf::kParallelCores) GTEST_SKIP() << "no threaded search here";
  const std::string input = SnippetText(Lzhuf::kParallelMinimum + 70000, 65);
  const std::string expected = reference::Encoder().Encode(input);
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    platform::LimitWorkerStartsForTest(allowed);
    const std::string packed = Pack(input);
    platform::LimitWorkerStartsForTest(-1);
    EXPECT_EQ(packed, expected);
  }
}

// Texts of two to four letters in runs, with copies of earlier pieces: many
// equally long matches at many distances, strings found whole again and
// lost again, inputs that end inside a match. Inside a match the encoder
// puts strings into the trees from their neighbours in the tree's order
// instead of walking from the root; the bytes must not change.
TEST(LzhufEncode, FewLetterTextsMatchPlainModel) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t size = seed % 5 == 0 ? 4096 * (seed % 3 + 1) : 1 + rng() % 12000;
    const std::string letters = std::string(" ab\r\n").substr(0, 2 + seed % 4);
    std::string text;
    while (text.size() < size) {
      if (text.size() > 100 && rng() % 4 == 0) {
        const std::size_t distance = 1 + rng() % std::min<std::size_t>(text.size(), 4200);
        const std::size_t length = 1 + rng() % 130;
        for (std::size_t k = 0; k < length; ++k) text += text[text.size() - distance];
      } else {
        text.append(1 + rng() % 70, letters[rng() % letters.size()]);
      }
    }
    text.resize(size);
    SCOPED_TRACE(seed);
    std::string packed = Pack(text);
    EXPECT_EQ(packed, reference::Encoder().Encode(text));
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(text.size())), text);
  }
}

// Repetitive input: most strings are found again whole, often at the
// distance where the last one was, until the repetition breaks or its copy
// leaves the window. Blocks repeated at distances around the window's size
// put the copy just inside or just outside it; a changed byte now and then
// breaks a repetition in the middle. Small inputs go through the single
// search, the joined large one through the threaded search and once more on
// one core.
TEST(LzhufEncode, RepetitiveInputsMatchPlainModel) {
  auto repeated = [](std::size_t distance, std::size_t size, std::uint32_t seed) {
    std::string block = SnippetText(distance, seed);
    std::string out;
    for (std::size_t k = 0; out.size() < size; ++k) {
      std::string copy = block;
      if (k % 3 == 2) copy[(k * 977) % copy.size()] ^= 0x20;
      out += copy;
    }
    out.resize(size);
    return out;
  };
  std::string runs;
  for (int i = 0; runs.size() < 60000; ++i) {
    runs.append(static_cast<std::size_t>(55 + i % 12), ' ');
    runs.append(static_cast<std::size_t>(i % 200 == 0 ? 4100 : i % 7),
                static_cast<char>('a' + i % 2));
  }
  std::string lines;
  for (int i = 0; lines.size() < 60000; ++i) {
    lines.append(static_cast<std::size_t>(i % 5 * 4), ' ');
    lines += i % 11 == 0 ? "end;\r\n" : "  WriteLn('the same line again');\r\n";
  }
  std::vector<std::string> cases = {runs, lines};
  // A piece "A" + s copied whole as "B" + s, then copied in part as "A" + s
  // with a byte changed: the match of the last "A" leads to a string (that of
  // the first s) whose node the second s has taken over.
  std::string s;
  for (unsigned char c : RandomBytes(80, 71)) s += static_cast<char>('a' + c % 26);
  for (std::size_t changed : {1, 30, 58, 59, 60}) {
    std::string copy = s;
    copy[changed] = '#';
    cases.push_back("A" + s + SnippetText(500, 72) + "B" + s + SnippetText(300, 73) + "A" + copy +
                    "A" + s);
  }
  for (std::size_t distance : {3976, 3977, 3978, 4035, 4036, 4037, 4095, 4096, 4097}) {
    cases.push_back(repeated(distance, 3 * distance + 100, static_cast<std::uint32_t>(distance)));
  }
  std::string joined;
  for (const std::string& c : cases) joined += c;
  while (joined.size() < Lzhuf::kParallelMinimum + 1000)
    joined += repeated(4036, 20000, 9) + runs.substr(0, 20000);
  cases.push_back(joined);
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.size());
    std::string packed = Pack(input);
    EXPECT_EQ(packed, reference::Encoder().Encode(input));
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(input.size())), input);
  }
  // The joined one again with one keeper of all trees, on the coder's thread
  // and on one of its own.
  for (int cores : {1, 2})
    OnCores(cores, [&joined] { EXPECT_EQ(Pack(joined), reference::Encoder().Encode(joined)); });
}

// One codec object packs item after item; each run starts afresh.
TEST(LzhufEncode, SameInputSameBytesAcrossRuns) {
  Lzhuf codec;
  std::string a = SnippetText(20000, 11), b = RandomBytes(5000, 12);
  std::vector<std::string> outputs;
  for (const std::string* text : {&a, &b, &a}) {
    MemorySource source(*text);
    MemorySink sink;
    LzhufResult result;
    ASSERT_EQ(codec.LzhufEncode(source, sink, result), 0);
    EXPECT_EQ(codec.crc16(), Crc16Of(*text));
    outputs.push_back(sink.str());
  }
  EXPECT_EQ(outputs[0], outputs[2]);
  EXPECT_EQ(outputs[0], Pack(a));
}

// A source whose reads fail (code 30) from a given position on.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::string data, std::size_t fail_at)
      : data_(std::move(data)), fail_at_(fail_at) {}
  int Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (pos_ >= fail_at_) return 30;
    std::size_t n = std::min({count, data_.size() - pos_, fail_at_ - pos_});
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(data_[pos_ + i]);
    pos_ += n;
    got = n;
    return 0;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t fail_at_;
};

TEST(LzhufEncode, ReadAndWriteFailuresEndPackingWithTheirCode) {
  std::string text = SnippetText(30000, 21);
  Lzhuf codec;
  {
    FailingSource source(text, 8192);
    MemorySink sink;
    LzhufResult result;
    EXPECT_EQ(codec.LzhufEncode(source, sink, result), 30);
    EXPECT_EQ(result.unpacked_size, 8192u);
  }
  {
    std::string noise = RandomBytes(30000, 22);
    MemorySource source(noise);
    MemorySink sink(5000);  // the disk fills up with the second block
    LzhufResult result;
    EXPECT_EQ(codec.LzhufEncode(source, sink, result), 101);
    EXPECT_EQ(sink.bytes().size(), 5000u);
    EXPECT_LT(result.packed_size, 8192u + 70);  // stopped after the block that failed
  }
  // The same with the search on threads of its own (spread over several,
  // or one beside the coder on two cores): it stops, and they end.
  auto threaded = [&codec] {
    std::string noise = RandomBytes(Lzhuf::kParallelMinimum + 100000, 23);
    MemorySource source(noise);
    MemorySink sink(5000);
    LzhufResult result;
    EXPECT_EQ(codec.LzhufEncode(source, sink, result), 101);
    EXPECT_LT(result.packed_size, 8192u + 70);
  };
  threaded();
  OnCores(2, threaded);
}

// A count below the true size stops at the symbol that reaches it, the last
// match written whole.
TEST(LzhufDecode, ShortCountStopsAtTheSymbolThatReachesIt) {
  std::string text = std::string(60, 'A') + "B";
  std::string packed = Pack(text);
  struct Case {
    std::int32_t count;
    std::string expected;
  };
  const Case cases[] = {
      {0, ""},   {-5, ""}, {1, "A"}, {2, std::string(60, 'A')}, {60, std::string(60, 'A')},
      {61, text}};
  for (const Case& c : cases) {
    EXPECT_EQ(Unpack(packed, c.count), c.expected) << c.count;
  }
}

// Output goes on in pieces of 4096 to 4155 bytes and a last shorter one.
class PieceSink : public ByteSink {
 public:
  int Write(const std::uint8_t* data, std::size_t count) override {
    sizes.push_back(count);
    bytes.append(reinterpret_cast<const char*>(data), count);
    return fail_after-- == 0 ? 29 : 0;
  }
  std::vector<std::size_t> sizes;
  std::string bytes;
  int fail_after = 1 << 30;
};

TEST(LzhufDecode, HandsOnPiecesOfAtLeastOneBlock) {
  std::string text = SnippetText(10000, 31);
  std::string packed = Pack(text);
  Lzhuf codec;
  MemorySource source(packed);
  PieceSink sink;
  LzhufResult result;
  ASSERT_EQ(codec.LzhufDecode(source, 10000, sink, result), 0);
  ASSERT_EQ(sink.sizes.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(sink.sizes[i], 4096u);
    EXPECT_LE(sink.sizes[i], 4155u);
  }
  EXPECT_EQ(sink.bytes, text);
  EXPECT_EQ(codec.crc16(), Crc16Of(text));
}

TEST(LzhufDecode, FailedWriteEndsAtOnceAndFailedReadAtTheEnd) {
  std::string text = SnippetText(30000, 41);
  std::string packed = Pack(text);
  Lzhuf codec;
  {
    MemorySource source(packed);
    PieceSink sink;
    sink.fail_after = 1;
    LzhufResult result;
    EXPECT_EQ(codec.LzhufDecode(source, 30000, sink, result), 29);
    EXPECT_EQ(sink.sizes.size(), 2u);
  }
  {
    // The rest decodes from zero bits; the count is still reached.
    FailingSource source(packed, 4096);
    MemorySink sink;
    LzhufResult result;
    EXPECT_EQ(codec.LzhufDecode(source, 30000, sink, result), 30);
    EXPECT_GE(sink.bytes().size(), 30000u);
    EXPECT_TRUE(result.input_ran_out);
    EXPECT_NE(result.crc16, Crc16Of(text));
  }
}

// Whatever the packed bytes, the decoder produces what the plain model of
// the format produces (and, under the sanitizers, stays in its buffers).
TEST(LzhufDecode, DamagedStreamsDecodeLikeThePlainModel) {
  std::string good = Pack(SnippetText(20000, 51));
  std::vector<std::string> streams = {RandomBytes(3000, 52), std::string(100, '\xFF'),
                                      std::string(10, '\0'), ""};
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, good.size() / 2, good.size() - 1}) {
    std::string damaged = good;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    streams.push_back(damaged);
  }
  streams.push_back(good.substr(0, good.size() / 3));  // cut short
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    LzhufResult result;
    std::string out = Unpack(streams[i], 20000, &result);
    EXPECT_EQ(out, reference::Decode(streams[i], 20000));
    EXPECT_GE(out.size(), 20000u);
    EXPECT_LE(out.size(), 20000u + 59);
    EXPECT_EQ(result.crc16, Crc16Of(out));
    EXPECT_EQ(result.count_crc16, Crc16Of(out.substr(0, 20000)));
  }
}

// Codes are sent whole whatever their length; a 16-bit accumulator would
// drop the top bits of a code longer than 16.
TEST(LzhufBits, LongCodesAreSentWhole) {
  std::uint8_t block[lzhuf::kBlockSize];
  MemorySink sink;
  lzhuf::BitWriter bits(block, sink);
  bits.PutBits(3, 0b101);
  bits.PutBits(21, 0x1ABCDE);  // 1 1010 1011 1100 1101 1110
  bits.PutBits(17, 0x10001);
  bits.PutBits(0, 0);
  bits.PutBits(6, 0x3F);
  bits.Finish();
  // 101 110101011110011011110 10000000000000001 111111, then one zero bit.
  const std::vector<std::uint8_t> expected = {0xBA, 0xBC, 0xDE, 0x80, 0x00, 0xFE};
  EXPECT_EQ(sink.bytes(), expected);
  EXPECT_EQ(bits.written(), 6u);
}

}  // namespace
}  // namespace tavo::archive
