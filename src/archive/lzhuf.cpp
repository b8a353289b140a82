#include "archive/lzhuf.h"

namespace tavo::archive {

struct Lzhuf::State {};

Lzhuf::Lzhuf() : state_(std::make_unique<State>()) {}
Lzhuf::~Lzhuf() = default;

int Lzhuf::LzhufEncode(ByteSource& source, ByteSink& sink, LzhufResult& result) {
  result = {};
  return 0;
}

int Lzhuf::LzhufDecode(ByteSource& packed, std::int32_t count, ByteSink& sink, LzhufResult& result) {
  result = {};
  return 0;
}

}  // namespace tavo::archive
