// Helpers for the codec tests: packing and unpacking whole byte strings, and
// random bytes (texts are SnippetText).
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "archive/byte_stream.h"
#include "archive/lzhuf.h"
#include "common/snippet_text.h"

namespace tavo::archive::testing {

using tavo::testing::SnippetText;

// A failure comes back as text such as "<status 30>" in place of the packed bytes, so a failed
// comparison shows the code; `result` is then left untouched.
inline std::string Pack(const std::string& text, LzhufResult* result = nullptr) {
  Lzhuf codec;
  MemorySource source(text);
  MemorySink sink;
  LzhufResult r;
  int status = codec.LzhufEncode(source, sink, r);
  if (status != 0) return "<status " + std::to_string(status) + ">";
  if (result) *result = r;
  return sink.str();
}

// `count` is the unpacked size wanted. The decoder finishes the symbol that reaches it, so more
// may come back: with 60 times A packed as one literal and a match of 59, count 2 gives all 60.
inline std::string Unpack(const std::string& packed, std::int32_t count,
                          LzhufResult* result = nullptr) {
  Lzhuf codec;
  MemorySource source(packed);
  MemorySink sink;
  LzhufResult r;
  int status = codec.LzhufDecode(source, count, sink, r);
  if (status != 0) return "<status " + std::to_string(status) + ">";
  if (result) *result = r;
  return sink.str();
}

// Uniformly random bytes.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

}  // namespace tavo::archive::testing
