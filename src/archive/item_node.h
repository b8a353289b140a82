// The directory of a packet in memory: one node per item, each an independent
// copy of the item's header and the offset of its packed data.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "archive/item_header.h"

namespace tavo::archive {

struct ItemNode {
  ItemHeader Header;
  std::int32_t DataPos = 0;  // file offset of the item's first packed byte
  bool Tagged = true;        // selection flag
};

// Orders of a directory read: file order, by From, by Subject, by FileDate.
enum SortOrder : std::uint8_t {
  kOrderNumber = 0,
  kOrderFrom = 1,
  kOrderSubject = 2,
  kOrderDate = 3,
};

// Nodes in file order or sort order. Node addresses stay valid until the node
// is removed or the list freed.
struct ItemList {
  std::list<ItemNode> Nodes;

  bool Empty() const { return Nodes.empty(); }
  // All the nodes, also beyond what a trailer's 16-bit count can hold.
  int Count() const { return static_cast<int>(Nodes.size()); }
  ItemNode* First() { return Nodes.empty() ? nullptr : &Nodes.front(); }
  ItemNode* Last() { return Nodes.empty() ? nullptr : &Nodes.back(); }
};

// Appends a node (Tagged) at the end; false when memory is exhausted.
bool AppendNode(ItemList& list, const ItemHeader& header, std::int32_t position);
// Inserts a node at its place in `order`: after the nodes that are NodeLess
// than it, so items with equal keys end up in reverse file order. False when
// memory is exhausted.
bool InsertSorted(ItemList& list, const ItemHeader& header, std::int32_t position,
                  std::uint8_t order);
// Unlinks and frees the node at that address; nothing when it is not in the list.
void RemoveNode(ItemList& list, const ItemNode* node);
void FreeItemList(ItemList& list);

// Two items of one stored name. A packet can hold them (older packets and
// other programs make them); the name then means the later one in the packet,
// and an earlier one is reached by its number. For each node of the list (in
// the list's order, file order or any sort order), the file-order number of
// the later item that bears its stored name, or 0 when none does. A list read
// with masks only sees the items it holds.
std::vector<int> LaterNamesakes(const ItemList& list);

// The comparison of the sort orders; order 0 is always true, unknown orders false.
bool NodeLess(const ItemNode& a, const ItemNode& b, std::uint8_t order);

}  // namespace tavo::archive
