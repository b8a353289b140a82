// A full check of a packet: every header, every item unpacked against its
// CRC-16, and the trailer with its maker word and item count, directly behind
// the EndMarker and ending the file. LZHUF items must be in the one packed
// form this system's encoder gives their text.
#pragma once

#include <cstdint>
#include <string>

#include "archive/packet_archive.h"

namespace tavo::archive {

// Where a check found its fault, for the message that reports it.
struct PacketFault {
  enum class Place { kPacket, kHeader, kItem, kTrailer };
  Place place = Place::kPacket;
  int number = 0;    // 1-based number of the item whose header or data is at fault
  std::string item;  // its stored name (an item whose data is at fault)
  // "header of item 3", "item 0003.PAS", "trailer", or "" for the packet as a whole.
  std::string Text() const;
};

// 0 when the packet is sound, else the status code of the first fault found
// (9964 for a trailer that is not where it belongs or counts other items).
// `items` receives the number of items read, `fault` (when given) where the
// fault is. Opens the packet for reading only and leaves no packet open.
std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items,
                          PacketFault* fault = nullptr);

// Reads the trailer of the open packet whose directory walk ended at the
// EndMarker at `end_marker` after `items` items, and checks that it lies
// directly behind that EndMarker, ends the file and counts those items.
// 0 or the status code (9964 for a trailer out of place or counting others).
std::uint16_t CheckTrailer(PacketArchive& archive, std::int32_t end_marker, int items,
                           PacketTrailer& trailer);

}  // namespace tavo::archive
