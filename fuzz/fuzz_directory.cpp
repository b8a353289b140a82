// Reads any bytes as a packet: the first-header scan, the directory in every
// sort order, the trailer, the list lines and the unpacking of each item.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/item_list.h"
#include "archive/packet_archive.h"
#include "platform/host_drive.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& PacketPath() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzzdirXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::archive;
  const std::string& host = PacketPath();
  FILE* file = std::fopen(host.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::string dos = tavo::platform::DosPath(host);

  PacketArchive archive;
  archive.HasMethodMark(dos);
  ItemListObject list(archive);
  list.SortOrder = size > 0 ? data[0] % 5 : 0;  // 4 is no order at all
  list.LoadDirectory(dos);
  for (int n = 0; n <= list.Items.Count() + 1; ++n) list.LineSource(n);

  PacketTrailer trailer;
  archive.ReadTrailer(trailer);

  std::size_t delivered = 0;
  archive.SetOutputSink([&](const std::uint8_t*, std::size_t count) { delivered += count; });
  for (const ItemNode& node : list.Items.Nodes) {
    // Sizes are whatever the input says; keep each run short.
    if (node.Header.UnpackedSize > (1 << 16)) continue;
    archive.ExtractItem(node, "");
    // Never more than the item's size reaches the sink.
    if (delivered > static_cast<std::size_t>(node.Header.UnpackedSize)) __builtin_trap();
    delivered = 0;
  }
  list.ClearList();
  return 0;
}
