#include "archive/packet_check.h"

namespace tavo::archive {

std::string PacketFault::Text() const {
  switch (place) {
    case Place::kHeader:
      return "header of item " + std::to_string(number);
    case Place::kItem:
      return "item " + item;
    case Place::kTrailer:
      return "trailer";
    case Place::kPacket:
      break;
  }
  return {};
}

std::uint16_t CheckTrailer(PacketArchive& archive, std::int32_t end_marker, int items,
                           PacketTrailer& trailer) {
  // Where it lies first: a file cut short or grown has no trailer to read.
  std::uint32_t size = 0;
  if (int rc = archive.PacketSize(size); rc != 0) return static_cast<std::uint16_t>(rc);
  if (static_cast<std::uint32_t>(end_marker) + 1 + kTrailerSize != size) return kStatusBadFormat;
  archive.ReadTrailer(trailer);
  if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  return trailer.ItemCount == items ? 0 : kStatusBadFormat;
}

namespace {
std::uint16_t Check(PacketArchive& archive, const std::string& name, int& items_read,
                    PacketFault& fault) {
  ItemList items;
  archive.OpenPacket(name, platform::DosFile::Mode::kRead);
  if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  archive.ReadDirectory(items, {});
  items_read = items.Count();
  if (archive.ArchiveStatus != 0) {
    // A packet without items is at fault as a whole; else the next header is.
    if (archive.ArchiveStatus != kStatusNoFiles || items_read != 0) {
      fault.place = PacketFault::Place::kHeader;
      fault.number = items_read + 1;
    }
    return archive.ArchiveStatus;
  }
  // The walk stopped at the EndMarker.
  const std::int32_t end_marker = archive.ReadPosition();
  int number = 0;
  for (const ItemNode& node : items.Nodes) {
    ++number;
    archive.VerifyItem(node);
    if (archive.ArchiveStatus != 0) {
      fault.place = PacketFault::Place::kItem;
      fault.number = number;
      fault.item = node.Header.StoredName.Text();
      return archive.ArchiveStatus;
    }
  }
  PacketTrailer trailer;
  std::uint16_t status = CheckTrailer(archive, end_marker, items.Count(), trailer);
  if (status != 0) fault.place = PacketFault::Place::kTrailer;
  return status;
}
}  // namespace

std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items,
                          PacketFault* fault) {
  PacketFault place;
  items = 0;
  std::uint16_t status = Check(archive, name, items, place);
  archive.ClosePacket();
  if (fault != nullptr) *fault = place;
  return status;
}

}  // namespace tavo::archive
