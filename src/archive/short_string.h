// A length-prefixed string of up to N characters as packet records hold it:
// one length byte, then N character places. The bytes behind the length are
// kept as they were read, so that a record written back carries the same bytes
// (its header checksum covers them).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::archive {

template <std::size_t N>
struct ShortString {
  static_assert(N < 256);
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kSize = N + 1;  // bytes on disk

  std::array<std::uint8_t, N + 1> raw{};

  std::uint8_t Length() const { return raw[0]; }

  // The characters up to the length; a length byte beyond N reads as N.
  std::string Text() const {
    std::size_t n = std::min<std::size_t>(raw[0], N);
    return std::string(reinterpret_cast<const char*>(raw.data() + 1), n);
  }

  // The same characters, in place: valid while the record lives.
  std::string_view View() const {
    std::size_t n = std::min<std::size_t>(raw[0], N);
    return std::string_view(reinterpret_cast<const char*>(raw.data() + 1), n);
  }

  // Sets the text, cut to N characters; the places behind it become 0.
  void Assign(std::string_view text) {
    raw.fill(0);
    std::size_t n = std::min(text.size(), N);
    raw[0] = static_cast<std::uint8_t>(n);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, raw.begin() + 1);
  }

  bool operator==(const ShortString&) const = default;
};

}  // namespace tavo::archive
