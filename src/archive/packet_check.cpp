#include "archive/packet_check.h"

namespace tavo::archive {

namespace {
std::uint16_t Check(PacketArchive& archive, const std::string& name, int& items_read) {
  ItemList items;
  archive.OpenPacket(name);
  if (archive.ArchiveStatus == 0) archive.ReadDirectory(items, {});
  items_read = items.Count();
  if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  // The walk stopped at the EndMarker.
  const std::int32_t end_marker = archive.ReadPosition();
  for (const ItemNode& node : items.Nodes) {
    archive.VerifyItem(node);
    if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  }
  PacketTrailer trailer;
  archive.ReadTrailer(trailer);
  if (archive.ArchiveStatus != 0) return archive.ArchiveStatus;
  std::uint32_t size = 0;
  if (int rc = archive.PacketSize(size); rc != 0) return static_cast<std::uint16_t>(rc);
  if (static_cast<std::uint32_t>(end_marker) + 1 + kTrailerSize != size ||
      trailer.ItemCount != items.Count()) {
    return kStatusBadFormat;
  }
  return 0;
}
}  // namespace

std::uint16_t CheckPacket(PacketArchive& archive, const std::string& name, int& items) {
  std::uint16_t status = Check(archive, name, items);
  archive.ClosePacket();
  return status;
}

}  // namespace tavo::archive
