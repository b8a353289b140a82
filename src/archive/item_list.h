// The item-list object: a packet's directory as the rest of the system holds
// it, read through the archive with masks in one of four sort orders, with the
// text of each list line. A pick list on the screen extends it: its
// constructor with screen parameters and ConfigureList belong there (they set
// SortOrder from the settings), and it overrides the two hooks below. The
// installer uses the plain object as a container.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/file_mask.h"
#include "archive/item_node.h"
#include "archive/packet_archive.h"

namespace tavo::archive {

// 27 November 1994 as a DOS packed date: items dated later get a mark.
inline constexpr std::uint16_t kCutoffDate = ((94 - 80) << 9) | (11 << 5) | 27;

class ItemListObject {
 public:
  // InitList: empty items and masks, file order, FormatLine as line source.
  explicit ItemListObject(PacketArchive& archive);
  ~ItemListObject();  // frees the nodes
  ItemListObject(const ItemListObject&) = delete;
  ItemListObject& operator=(const ItemListObject&) = delete;

  ItemList Items;
  MaskList Masks;  // selection applied when reading
  std::uint8_t SortOrder = kOrderNumber;
  // The text of list line n (from 1); FormatLine unless replaced.
  std::function<std::string(int n)> LineSource;
  ItemNode* CurrentNode = nullptr;
  std::uint16_t CutoffDate = kCutoffDate;

  // Opens the packet (for reading and writing unless told) and reads its
  // directory into Items (the list must have been cleared); the packet stays
  // open. Result in the archive's status.
  void LoadDirectory(const std::string& path,
                     platform::DosFile::Mode mode = platform::DosFile::Mode::kReadWrite);
  // Closes the open packet, frees all nodes and goes back to the first line.
  void ClearList();

  // The n-th node from 1; the first node when n is out of range; nullptr
  // when the list is empty.
  ItemNode* NodeAt(int n);
  void SetAllTags(bool value);
  // The 79-character text of line n: tag mark, number, From, date mark, Subject.
  std::string FormatLine(int n);

 private:
  PacketArchive& archive_;
};

}  // namespace tavo::archive
