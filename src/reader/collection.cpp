/*
 * Turns a host directory of packet files into entries, and the entries and item headers into the
 * padded text lines of the lists. ReadCollection finds the files and has ReadPacketEntry reduce
 * each to a title, a count and a status. That status then decides whether PacketLine shows the
 * title or an error, and whether ReadablePackets passes the path on. Nothing is kept between
 * calls.
 */
#include "reader/collection.h"

#include <algorithm>
#include <cstdio>

#include "archive/packet_archive.h"
#include "archive/packet_check.h"
#include "errors/status_text.h"
#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::reader {

namespace {

constexpr int kNameWidth = 12;
constexpr int kTitleWidth = 50;
constexpr int kSubjectWidth = 30;
constexpr int kFromWidth = 16;
constexpr int kHitSubjectWidth = 29;
constexpr int kHitFromWidth = 14;
constexpr int kDateWidth = 10;
constexpr int kSizeWidth = 6;
constexpr int kFileNumberDigits = 4;

const char* const kSortNames[] = {"NUMBER", "FROM", "SUBJECT", "DATE"};

std::string Field(const std::string& text, int width) { return support::PadRight(text, width); }

}  // namespace

PacketEntry ReadPacketEntry(const std::string& host_path) {
  PacketEntry entry;
  entry.path = host_path;
  const auto slash = host_path.find_last_of('/');
  entry.file_name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  archive::PacketArchive archive;
  archive.OpenPacket(platform::LiteralPath(host_path), platform::DosFile::Mode::kRead);
  if (archive.ArchiveStatus != 0) {
    entry.status = archive.ArchiveStatus;
    return entry;
  }
  archive::ItemList items;
  archive.ReadDirectory(items, {});
  // Taken before the status is looked at, so a directory that breaks off still reports the items
  // read up to there.
  entry.count = items.Count();
  entry.status = archive.ArchiveStatus;
  // More items than the trailer can count: the packet is damaged.
  if (entry.status == 0 && entry.count > archive::kMaxItems)
    entry.status = archive::kStatusTooManyItems;
  if (entry.status == 0) {
    // The trailer is looked for where ReadDirectory stopped reading, so this must follow it and
    // come before ClosePacket.
    const archive::TrailerReport report =
        archive::ReadTrailerReport(archive, archive.ReadPosition());
    // A packet without a trailer still reads; it only has no title.
    if (report.status == 0) entry.title = report.trailer.Title.Text();
  }
  archive.ClosePacket();
  return entry;
}

std::vector<PacketEntry> ReadCollection(const std::string& host_dir, bool* dir_found) {
  std::vector<PacketEntry> packets;
  std::uint8_t attributes = 0;
  const bool found = platform::GetAttributes(platform::LiteralPath(host_dir), attributes) &&
                     (attributes & platform::kAttrDirectory) != 0;
  // Set before the early return, so a caller can tell a missing directory from one without
  // packets; a path naming a plain file counts as not found.
  if (dir_found != nullptr) *dir_found = found;
  if (!found) return packets;
  const std::string prefix = host_dir.ends_with('/') ? host_dir : host_dir + "/";
  for (const platform::DirEntry& e : platform::FindHostEntries(
           host_dir, "*.TVO",
           platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive)) {
    // An unreadable packet is kept too, with its status, so that the list can show why.
    packets.push_back(ReadPacketEntry(prefix + e.name));
  }
  return packets;
}

// Indexes into the result differ from those into `packets` as soon as one entry is left out.
std::vector<std::string> ReadablePackets(const std::vector<PacketEntry>& packets) {
  std::vector<std::string> paths;
  for (const PacketEntry& p : packets) {
    if (p.status == 0) paths.push_back(p.path);
  }
  return paths;
}

std::string PacketLine(const PacketEntry& entry) {
  std::string line = Field(entry.file_name, kNameWidth) + " ";
  if (entry.status != 0) {
    line += "! " + errors::StatusText(entry.status);
  } else {
    line += Field(entry.title, kTitleWidth) + " " +
            support::PadLeft(std::to_string(entry.count), 5) +
            (entry.count == 1 ? " snippet" : " snippets");
  }
  return support::PadRight(line, kLineWidth);
}

// Year since 1980 in the top seven bits, then four bits of month and five of day: 6689 is 13, 1,
// 1, so "1993-01-01". Nothing is checked; 0 gives "1980-00-00".
std::string DateText(std::uint16_t dos_date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (dos_date >> 9), (dos_date >> 5) & 15,
                dos_date & 31);
  return text;
}

std::string SizeText(std::uint32_t size) {
  // The column holds six characters: bytes up to 999,999, then kilobytes
  // (five digits and "K"), then megabytes, each rounded to the nearest one.
  constexpr std::uint32_t kMaxBytes = 999999;
  constexpr std::uint64_t kMaxKilobytes = 99999;
  if (size <= kMaxBytes) return std::to_string(size);
  // Widened to 64 bits because adding the rounding half could wrap near the top: 4294967295 would
  // end as "0M" below instead of "4096M". 102399487 is still "99999K", one byte more becomes
  // "98M".
  const std::uint64_t kilobytes = (std::uint64_t{size} + 512) / 1024;
  if (kilobytes <= kMaxKilobytes) return std::to_string(kilobytes) + "K";
  return std::to_string((std::uint64_t{size} + 512 * 1024) / (1024 * 1024)) + "M";
}

std::string ShownName(const archive::ItemHeader& header, int earlier_number) {
  std::string name = header.StoredName.Text();
  if (earlier_number != 0) name += " #" + std::to_string(earlier_number);
  return name;
}

std::string SnippetLine(const archive::ItemHeader& header, int earlier_number) {
  return Field(ShownName(header, earlier_number), kNameWidth) + " " +
         Field(header.Subject.Text(), kSubjectWidth) + " " + Field(header.From.Text(), kFromWidth) +
         " " + Field(DateText(header.FileDate), kDateWidth) + " " +
         support::PadLeft(SizeText(header.UnpackedSize), kSizeWidth);
}

std::string HitLine(const std::string& packet_name, const std::string& stored_name,
                    const std::string& subject, const std::string& from, std::uint32_t size) {
  return Field(packet_name, kNameWidth) + " " + Field(stored_name, kNameWidth) + " " +
         Field(subject, kHitSubjectWidth) + " " + Field(from, kHitFromWidth) + " " +
         support::PadLeft(SizeText(size), kSizeWidth);
}

// The mask keeps any byte inside the four names, and NextSortOrder masks alike, so the two agree:
// 6 reads as SUBJECT and is followed by DATE.
const char* SortOrderName(std::uint8_t order) { return kSortNames[order & 3]; }

std::uint8_t NextSortOrder(std::uint8_t order) {
  return static_cast<std::uint8_t>(((order & 3) + 1) % 4);
}

std::vector<int> FileNumbers(const archive::ItemList& items) {
  std::vector<std::int32_t> positions;
  for (const archive::ItemNode& node : items.Nodes) positions.push_back(node.DataPos);
  std::vector<std::int32_t> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> numbers;
  for (std::int32_t pos : positions) {
    // The number is one more than the count of smaller offsets: 900, 100, 500 give 3, 1, 2, in the
    // order of the nodes. Equal offsets would share a number.
    numbers.push_back(
        static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), pos) - sorted.begin()) + 1);
  }
  return numbers;
}

std::string ExtractFileName(int number, const std::string& text_ext) {
  std::string name = support::NumberText(number, kFileNumberDigits, true);
  // The extension comes without its dot; ".PAS" would give "0007..PAS".
  if (!text_ext.empty()) name += "." + text_ext;
  return name;
}

}  // namespace tavo::reader
