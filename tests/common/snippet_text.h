// Made-up snippet texts for tests and benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace tavo::testing {

// How well a made-up text packs.
enum class Packing {
  kWell,    // words of a made-up program in lines
  kPoorly,  // lines of letters and digits drawn at random: about four fifths
};

// A text of exactly `size` bytes, different for every seed, with CR LF line
// ends and no end-of-text byte.
std::string SnippetText(std::size_t size, unsigned seed = 1, Packing packing = Packing::kWell);

}  // namespace tavo::testing
