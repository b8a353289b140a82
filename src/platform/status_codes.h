// The status codes of the system's own beside the DOS codes of dos_error.h:
// those the packet code answers, which the status texts and the fatal box
// above it read too. A code of 10000 or more reads as the code less 10000.
#pragma once

#include <cstdint>

namespace tavo::platform {

inline constexpr std::uint16_t kStatusNoMemory = 8;
inline constexpr std::uint16_t kStatusCancelled = 9902;
inline constexpr std::uint16_t kStatusNoFiles = 19906;  // reads as 9906
// More items than a packet's trailer can count.
inline constexpr std::uint16_t kStatusTooManyItems = 9907;
// An UnpackedSize the item's packed bytes cannot give.
inline constexpr std::uint16_t kStatusBadSize = 9912;
inline constexpr std::uint16_t kStatusBadChecksum = 9915;
inline constexpr std::uint16_t kStatusUnknownMethod = 19960;  // reads as 9960
inline constexpr std::uint16_t kStatusBadCrc = 19962;         // reads as 9962
inline constexpr std::uint16_t kStatusBadFormat = 9964;
inline constexpr std::uint16_t kStatusNotPacket = 9965;

}  // namespace tavo::platform
