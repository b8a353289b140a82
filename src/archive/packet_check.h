// A full check of a packet: every header, every item unpacked against its
// CRC-16, and the trailer with its maker word and item count, directly behind
// the EndMarker and ending the file. On request also that every LZHUF item
// is in the one packed form this system's encoder gives its text.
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
  // What is wrong when the status code's text does not say it: "packs
  // differently from this encoder", "counts 5 items, the packet holds 3",
  // "7 bytes between the EndMarker and the trailer"; "" otherwise.
  std::string detail;
  // "header of item 3", "item 0003.PAS", "trailer", or "" for the packet as a whole.
  std::string Text() const;
};

// Where a directory walk that stopped with `status` (not 0) after
// `items_read` items is at fault: the next item's header, or the packet as a
// whole when the walk found no item at all.
PacketFault DirectoryFault(std::uint16_t status, int items_read);

struct CheckOptions {
  // Also pack every LZHUF item again and compare: streams of another
  // encoder, sound as they are, fail this (9915, "packs differently").
  bool exact = false;
};

// 0 when the packet is sound, else the status code of the first fault found
// (9964 for a trailer that is not where it belongs or counts other items).
// `items` receives the number of items read, `fault` (when given) where the
// fault is. Opens the packet for reading only and leaves no packet open.
std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items,
                          PacketFault* fault = nullptr, CheckOptions options = {});

// The trailer of the open packet whose directory walk ended at the EndMarker
// at `end_marker`, as a reader that looks only at the file's last 129 bytes
// takes it, and how it stands against the items walked.
struct TrailerReport {
  std::uint16_t status = 0;  // of reading it: 0, kStatusNotPacket (no maker word) or a read code
  PacketTrailer trailer;     // as read (the default trailer when status is not 0)
  std::int64_t gap = 0;      // bytes between the EndMarker and the trailer; 0 when directly behind
  // The faults a sound packet does not have, as PacketFault::detail words them ("" for none).
  std::string PlaceText() const;
  std::string CountText(int items) const;
};
TrailerReport ReadTrailerReport(PacketArchive& archive, std::int32_t end_marker);

// ReadTrailerReport as a check: 0, the read status, or 9964 when the trailer
// is out of place or counts other items (`detail` says which).
std::uint16_t CheckTrailer(PacketArchive& archive, std::int32_t end_marker, int items,
                           PacketTrailer& trailer, std::string* detail = nullptr);

}  // namespace tavo::archive
