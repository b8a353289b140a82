/*
 * Converts item headers and packet trailers between their structs and their disk bytes, field by
 * field at fixed offsets, so struct padding and the machine's byte order play no part.
 * EncodeHeader and HeaderChecksum both start from the image RecordImage builds, so the sum is
 * taken over the same bytes that are written. A writer fills in the other fields first,
 * HeaderLength and Crc16 included, then stores the result of HeaderChecksum and calls EncodeHeader
 * last.
 */
#include "archive/item_header.h"

#include <algorithm>
#include <cstring>

namespace tavo::archive {

// Disk offsets of the header fields.
namespace {
// A string field takes a length byte plus its places, which fixes the next offset: PacketName at
// 25 takes 13 bytes, so Subject starts at 38.
constexpr std::size_t kOffMethod = 2;
constexpr std::size_t kOffPacked = 7;
constexpr std::size_t kOffUnpacked = 11;
constexpr std::size_t kOffTime = 15;
constexpr std::size_t kOffDate = 17;
constexpr std::size_t kOffAttributes = 19;
constexpr std::size_t kOffLevel = 20;
constexpr std::size_t kOffKey = 21;
constexpr std::size_t kOffPacketName = 25;
constexpr std::size_t kOffSubject = 38;
constexpr std::size_t kOffFrom = 79;
constexpr std::size_t kOffKeywords = 115;
constexpr std::size_t kOffNameLength = 186;

// In the trailer the banner takes bytes 0 to 60, the title 61 to 126 and the count 127 and 128.
constexpr std::size_t kOffTitle = 61;
constexpr std::size_t kOffCount = 127;

std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// The casts come before the shifts because a byte of 0x80 or more shifted left by 24 does not fit
// a signed int.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies the length byte and all N places, even those behind the text, so that decoding and
// encoding again gives the same bytes.
template <std::size_t N>
void GetString(const std::uint8_t* p, ShortString<N>& s) {
  std::copy_n(p, N + 1, s.raw.begin());
}
template <std::size_t N>
void PutString(std::uint8_t* p, const ShortString<N>& s) {
  std::copy_n(s.raw.begin(), N + 1, p);
}
}  // namespace

const std::string_view kTrailerBanner = "TAVO SNIPPET PACKET - MERVOL SOFTWARE - LZHUF FORMAT 3.00";

// Needs 187 readable bytes. Crc16 keeps its old value, since it stands on disk behind the name's
// characters.
void DecodeHeaderFixed(const std::uint8_t* b, ItemHeader& h) {
  h.HeaderLength = b[0];
  h.HeaderChecksum = b[1];
  std::memcpy(h.MethodId.data(), b + kOffMethod, 5);
  h.PackedSize = static_cast<std::int32_t>(Get32(b + kOffPacked));
  h.UnpackedSize = static_cast<std::int32_t>(Get32(b + kOffUnpacked));
  h.FileTime = Get16(b + kOffTime);
  h.FileDate = Get16(b + kOffDate);
  h.Attributes = b[kOffAttributes];
  h.Level = b[kOffLevel];
  h.Key = Get32(b + kOffKey);
  GetString(b + kOffPacketName, h.PacketName);
  GetString(b + kOffSubject, h.Subject);
  GetString(b + kOffFrom, h.From);
  GetString(b + kOffKeywords, h.Keywords);
  // Clears characters left from an earlier use of the record, which would otherwise enter
  // comparisons of headers.
  h.StoredName.raw.fill(0);
  h.StoredName.raw[0] = b[kOffNameLength];
}

void EncodeHeaderFixed(const ItemHeader& h, std::uint8_t* b) {
  b[0] = h.HeaderLength;
  b[1] = h.HeaderChecksum;
  std::memcpy(b + kOffMethod, h.MethodId.data(), 5);
  Put32(b + kOffPacked, static_cast<std::uint32_t>(h.PackedSize));
  Put32(b + kOffUnpacked, static_cast<std::uint32_t>(h.UnpackedSize));
  Put16(b + kOffTime, h.FileTime);
  Put16(b + kOffDate, h.FileDate);
  b[kOffAttributes] = h.Attributes;
  b[kOffLevel] = h.Level;
  Put32(b + kOffKey, h.Key);
  PutString(b + kOffPacketName, h.PacketName);
  PutString(b + kOffSubject, h.Subject);
  PutString(b + kOffFrom, h.From);
  PutString(b + kOffKeywords, h.Keywords);
  // Taken from StoredName and not from HeaderLength, so the two must already agree (HeaderLength =
  // 187 + this length).
  b[kOffNameLength] = h.StoredName.raw[0];
}

namespace {
// The record image the checksum is taken over: the fixed fields, then the
// StoredName string with all its places.
constexpr std::size_t kRecordImage = kOffNameLength + ShortString<79>::kSize;

void RecordImage(const ItemHeader& h, std::uint8_t* image) {
  EncodeHeaderFixed(h, image);
  std::copy_n(h.StoredName.raw.begin(), ShortString<79>::kSize, image + kOffNameLength);
}
}  // namespace

std::string EncodeHeader(const ItemHeader& h) {
  std::uint8_t image[kRecordImage];
  RecordImage(h, image);
  // For a 10-character name HeaderLength is 197: bytes 0 to 196 are copied, and the CRC, low byte
  // first, brings the header to 199.
  std::size_t n = std::min<std::size_t>(h.HeaderLength, kRecordImage);
  std::string out(reinterpret_cast<const char*>(image), n);
  out.push_back(static_cast<char>(h.Crc16 & 0xFF));
  out.push_back(static_cast<char>(h.Crc16 >> 8));
  return out;
}

std::uint8_t HeaderChecksum(const ItemHeader& h) {
  std::uint8_t image[kRecordImage];
  RecordImage(h, image);
  unsigned sum = (h.Crc16 & 0xFF) + (h.Crc16 >> 8);
  std::size_t end = std::min<std::size_t>(h.HeaderLength, kRecordImage);
  // Starts at 2 to leave out the checksum byte itself, so the field's old value does not matter.
  for (std::size_t i = 2; i < end; ++i) sum += image[i];
  return static_cast<std::uint8_t>(sum);
}

void DecodeTrailer(const std::uint8_t* b, PacketTrailer& t) {
  GetString(b, t.Banner);
  GetString(b + kOffTitle, t.Title);
  t.ItemCount = Get16(b + kOffCount);
}

void EncodeTrailer(const PacketTrailer& t, std::uint8_t* b) {
  PutString(b, t.Banner);
  PutString(b + kOffTitle, t.Title);
  Put16(b + kOffCount, t.ItemCount);
}

PacketTrailer DefaultTrailer() {
  PacketTrailer t;
  t.Banner.Assign(kTrailerBanner);
  t.Title.Assign("UNTITLED");
  t.ItemCount = 0;
  return t;
}

}  // namespace tavo::archive
