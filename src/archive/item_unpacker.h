// Unpacking many items one after another, as a search through a whole
// collection does: one codec, one buffer for the packed bytes and one open
// packet file, all kept from item to item, so that an item costs one seek,
// one read and the decoding. Several unpackers may work side by side, each
// on a thread of its own (they share nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/item_node.h"
#include "platform/dos_file.h"

namespace tavo::archive {

class Lzhuf;

class ItemUnpacker {
 public:
  ItemUnpacker();
  ~ItemUnpacker();
  ItemUnpacker(const ItemUnpacker&) = delete;
  ItemUnpacker& operator=(const ItemUnpacker&) = delete;

  // Opens the packet file (a DOS or a literal host path, for reading only)
  // whose items the next calls of Unpack read, closing the one before.
  // 0 or the operating-system code of the open.
  int Open(const std::string& name);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Unpacks the item of the open packet that the node (from that packet's
  // directory) describes and hands its bytes to `sink`, in pieces of up to
  // about 4 KB, never more than the header's UnpackedSize in all. The result
  // is what ExtractItem would set for it: 0; 19962 when the bytes fail the
  // header's CRC-16 (also when the packed data ends early); 19960 for an
  // unknown method digit; 9912 for an UnpackedSize the packed bytes
  // cannot give (see ClaimedSizeFits), before anything is read; 100 when the stored bytes of a
  // "-tv0-" item end early; an operating-system code of the seek or read; 8 without memory; 103
  // with no packet open. A sink whose Write answers other than 0 ends the unpacking at once, and
  // its code is the result.
  std::uint16_t Unpack(const ItemNode& node, ByteSink& sink);

 private:
  platform::DosFile file_;
  std::unique_ptr<Lzhuf> codec_;
  std::uint32_t size_ = 0;  // of the open packet file
  std::vector<std::uint8_t> packed_;
};

}  // namespace tavo::archive
