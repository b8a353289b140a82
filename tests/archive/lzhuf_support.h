// Helpers for the codec tests: packing and unpacking whole byte strings, and
// sample inputs.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "archive/byte_stream.h"
#include "archive/lzhuf.h"

namespace tavo::archive::testing {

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

// Text that looks like program source: lines of words from a small
// vocabulary with indentation, so that it packs like the real snippets.
inline std::string SourceLikeText(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {
      "begin",       "end;",      "procedure", "function", "var",    "integer", "Byte",
      "Word",        "if",        "then",      "else",     "while",  "do",      "for",
      "to",          ":=",        "Result",    "Count",    "Buffer", "Inc(I);", "WriteLn('Hello');",
      "{ comment }", "Exit;",     "repeat",    "until",    "not",    "and",     "or",
      "Str",         "Length(S)", "Ord(C)",    "Chr($1A)", "0",      "1",       "255"};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    out.append(rng() % 4 * 2, ' ');
    int words = 1 + static_cast<int>(rng() % 8);
    for (int w = 0; w < words; ++w) {
      if (w) out += ' ';
      out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    }
    out += "\r\n";
  }
  out.resize(size);
  return out;
}

// Uniformly random bytes.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

}  // namespace tavo::archive::testing
