// A full check of a packet: every header, every item unpacked against its
// CRC-16, and the trailer with its maker word and item count, directly behind
// the EndMarker and ending the file. LZHUF items must be in the one packed
// form this system's encoder gives their text.
#pragma once

#include <cstdint>
#include <string>

#include "archive/packet_archive.h"

namespace tavo::archive {

// 0 when the packet is sound, else the status code of the first fault found
// (9964 for a trailer that is not where it belongs or counts other items).
// `items` receives the number of items read. Leaves no packet open.
std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items);

}  // namespace tavo::archive
