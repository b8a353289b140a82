// The records of a packet file: the header in front of every item and the
// trailer at the end, with their exact bytes on disk.
//
// A packet is a sequence of items (an ItemHeader followed by PackedSize packed
// bytes), closed by a one-byte EndMarker (0) and a 129-byte PacketTrailer. All
// integers are little-endian; records are read and written field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/short_string.h"

namespace tavo::archive {

// Disk bytes 0 to 186 of a header: the fixed fields and NameLength.
inline constexpr std::size_t kHeaderFixedBytes = 187;
// Header bytes besides the stored name: the fixed bytes and the two CRC bytes.
inline constexpr std::size_t kHeaderOverhead = kHeaderFixedBytes + 2;
// The longest stored name a header holds: its length byte counts 187 + NameLength.
inline constexpr std::size_t kMaxStoredName = 255 - kHeaderFixedBytes;
inline constexpr std::size_t kTrailerSize = 129;
// A method id is "-tv" + digit + "-".
inline constexpr char kMethodLzhuf = '1';
inline constexpr char kMethodStored = '0';

struct ItemHeader {
  std::uint8_t HeaderLength = 0;    // 187 + NameLength; 0 is the EndMarker
  std::uint8_t HeaderChecksum = 0;  // sum of bytes 2 .. HeaderLength + 1
  std::array<char, 5> MethodId{};   // "-tv1-" LZHUF, "-tv0-" stored
  std::int32_t PackedSize = 0;
  std::int32_t UnpackedSize = 0;
  std::uint16_t FileTime = 0;  // DOS packed time
  std::uint16_t FileDate = 0;  // DOS packed date
  std::uint8_t Attributes = 0;
  std::uint8_t Level = 0;
  std::uint32_t Key = 0;  // CRC-32/JAMCRC of the snippet text
  ShortString<12> PacketName;
  ShortString<40> Subject;
  ShortString<35> From;
  ShortString<70> Keywords;
  ShortString<79> StoredName;  // its length byte is NameLength on disk
  std::uint16_t Crc16 = 0;     // CRC-16/ARC of the unpacked bytes

  char MethodDigit() const { return MethodId[3]; }
  void SetMethod(char digit) { MethodId = {'-', 't', 'v', digit, '-'}; }
  std::uint8_t NameLength() const { return StoredName.Length(); }
  // Size of the header on disk: HeaderLength + 2.
  std::size_t DiskSize() const { return std::size_t{HeaderLength} + 2; }

  bool operator==(const ItemHeader&) const = default;
};

// Fills the fields of disk bytes 0 to 186 (StoredName gets only its length).
void DecodeHeaderFixed(const std::uint8_t* bytes, ItemHeader& header);
// Writes disk bytes 0 to 186.
void EncodeHeaderFixed(const ItemHeader& header, std::uint8_t* bytes);
// The header as written: its first HeaderLength bytes (the fixed part,
// NameLength and the name's characters) and the two bytes of Crc16.
std::string EncodeHeader(const ItemHeader& header);

// The 8-bit sum of the two Crc16 bytes and of the record's bytes 2 to
// HeaderLength - 1 (the fixed fields after the checksum, NameLength and the
// characters of StoredName as the record holds them).
std::uint8_t HeaderChecksum(const ItemHeader& header);

struct PacketTrailer {
  ShortString<60> Banner;
  ShortString<65> Title;
  std::uint16_t ItemCount = 0;

  bool operator==(const PacketTrailer&) const = default;
};

// The maker's banner every trailer written here carries (57 characters).
extern const std::string_view kTrailerBanner;
// A trailer is accepted only when its banner contains this word.
inline constexpr std::string_view kBannerMark = "MERVOL";

void DecodeTrailer(const std::uint8_t* bytes, PacketTrailer& trailer);
void EncodeTrailer(const PacketTrailer& trailer, std::uint8_t* bytes);
// The trailer given when none can be read: the banner, "UNTITLED", count 0.
PacketTrailer DefaultTrailer();

}  // namespace tavo::archive
