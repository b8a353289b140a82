/*
 * Checks a packet from its first header to its last byte, stopping at the first fault and noting
 * its place. CheckPacket opens no file itself: Check does, then reads the directory, unpacks the
 * items in turn and hands the EndMarker's position to CheckTrailer. That position must come from a
 * finished directory walk, as the trailer's place is measured from it.
 */
#include "archive/packet_check.h"

namespace tavo::archive {

std::string PacketFault::Text() const {
  switch (place) {
    case Place::kHeader: return "header of item " + std::to_string(number);
    case Place::kItem: return "item " + item;
    case Place::kTrailer: return "trailer";
    case Place::kPacket: break;
  }
  return {};
}

// A walk that breaks after two items blames header 3, the one it could not read. A packet that
// merely holds no items keeps the default kPacket.
PacketFault DirectoryFault(std::uint16_t status, int items_read) {
  PacketFault fault;
  if (status != kStatusNoFiles || items_read != 0) {
    fault.place = PacketFault::Place::kHeader;
    fault.number = items_read + 1;
  }
  return fault;
}

namespace {
std::string Items(std::int64_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }
}  // namespace

std::string TrailerReport::PlaceText() const {
  if (gap == 0) return {};
  if (gap == -static_cast<std::int64_t>(kTrailerSize))
    return "missing (the file ends at the EndMarker)";
  if (gap < 0) return "cut short by " + std::to_string(-gap) + (gap == -1 ? " byte" : " bytes");
  return std::to_string(gap) + (gap == 1 ? " byte" : " bytes") +
         " between the EndMarker and the trailer";
}

std::string TrailerReport::CountText(int items) const {
  if (items > kMaxItems)
    return "cannot count the " + std::to_string(items) + " items the packet holds (at most " +
           std::to_string(kMaxItems) + ")";
  if (trailer.ItemCount == items) return {};
  return "counts " + Items(trailer.ItemCount) + ", the packet holds " + std::to_string(items);
}

TrailerReport ReadTrailerReport(PacketArchive& archive, std::int32_t end_marker) {
  TrailerReport report;
  std::uint32_t size = 0;
  // On failure gap stays 0, so CheckTrailer returns this status instead of blaming the trailer's
  // place.
  if (int rc = archive.PacketSize(size); rc != 0) {
    report.status = static_cast<std::uint16_t>(rc);
    return report;
  }
  // With a 129-byte trailer and the EndMarker at 1000, the trailer starts at 1001 and a sound file
  // has 1130 bytes, giving 0.
  report.gap = std::int64_t{size} - kTrailerSize - (std::int64_t{end_marker} + 1);
  const std::uint16_t before = archive.ArchiveStatus;
  // ReadTrailer stops when a status is already set, so an earlier one would hide the trailer's own
  // result.
  archive.SetStatus(0);
  archive.ReadTrailer(report.trailer);
  report.status = archive.ArchiveStatus;
  archive.SetStatus(before);
  return report;
}

std::uint16_t CheckTrailer(PacketArchive& archive, std::int32_t end_marker, int items,
                           PacketTrailer& trailer, std::string* detail) {
  TrailerReport report = ReadTrailerReport(archive, end_marker);
  // Where it lies first: a file cut short or grown has no trailer to read.
  if (report.gap != 0) {
    if (detail != nullptr) *detail = report.PlaceText();
    return kStatusBadFormat;
  }
  if (report.status != 0) return report.status;
  // Handed out before the counts are compared, so the caller has it even when they differ.
  trailer = report.trailer;
  if (trailer.ItemCount != items) {
    if (detail != nullptr) *detail = report.CountText(items);
    return kStatusBadFormat;
  }
  return 0;
}

namespace {
std::uint16_t Check(PacketArchive& archive, const std::string& name, int& items_read,
                    PacketFault& fault, CheckOptions options) {
  ItemList items;
  archive.OpenPacket(name, platform::DosFile::Mode::kRead);
  if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  archive.ReadDirectory(items, {});
  items_read = items.Count();
  if (archive.ArchiveStatus != 0) {
    fault = DirectoryFault(archive.ArchiveStatus, items_read);
    return archive.ArchiveStatus;
  }
  // The walk stopped at the EndMarker.
  const std::int32_t end_marker = archive.ReadPosition();
  int number = 0;
  for (const ItemNode& node : items.Nodes) {
    ++number;
    if (options.exact) {
      archive.VerifyItem(node);
    } else {
      // Without a sink ExtractItem would create an output file; this one drops the bytes, and the
      // CRC is still compared.
      archive.SetOutputSink([](const std::uint8_t*, std::size_t) {});
      archive.ExtractItem(node, "");
      archive.SetOutputSink({});
    }
    if (archive.ArchiveStatus != 0) {
      fault.place = PacketFault::Place::kItem;
      fault.number = number;
      fault.item = node.Header.StoredName.Text();
      // VerifyItem sets this code when packing the text again gives other bytes; a CRC mismatch
      // has kStatusBadCrc.
      if (archive.ArchiveStatus == kStatusBadChecksum)
        fault.detail = "packs differently from this encoder";
      return archive.ArchiveStatus;
    }
  }
  PacketTrailer trailer;
  std::uint16_t status = CheckTrailer(archive, end_marker, items.Count(), trailer, &fault.detail);
  if (status != 0) fault.place = PacketFault::Place::kTrailer;
  return status;
}
}  // namespace

std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items,
                          PacketFault* fault, CheckOptions options) {
  PacketFault place;
  items = 0;
  std::uint16_t status = Check(archive, name, items, place, options);
  // Closing here covers every early return in Check.
  archive.ClosePacket();
  if (fault != nullptr) *fault = place;
  return status;
}

}  // namespace tavo::archive
