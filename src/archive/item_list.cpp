/*
 * Holds one packet's directory for display and selection. LoadDirectory opens the packet through
 * the archive and fills Items in file or sorted order; NodeAt and FormatLine then serve single
 * lines by number. CurrentNode points into Items, so it is reset whenever the nodes are freed.
 */
#include "archive/item_list.h"

#include <iterator>

#include "support/strings.h"

namespace tavo::archive {

namespace {
constexpr char kTagMark = '\x10';   // right-pointing triangle
constexpr char kDateMark = '\xFB';  // check mark
}  // namespace

ItemListObject::ItemListObject(PacketArchive& archive) : archive_(archive) {
  // The lambda holds `this`, so the object must stay where it is.
  LineSource = [this](int n) { return FormatLine(n); };
}

ItemListObject::~ItemListObject() { FreeItemList(Items); }

void ItemListObject::LoadDirectory(const std::string& path, platform::DosFile::Mode mode) {
  archive_.OpenPacket(path, mode);
  Items.Nodes.clear();
  CurrentNode = nullptr;
  if (archive_.ArchiveStatus != 0) return;
  if (SortOrder == kOrderNumber) {
    archive_.ReadDirectory(Items, Masks);
  } else {
    archive_.ReadDirectorySorted(Items, Masks, SortOrder);
  }
  // AppendNode and InsertSorted make tagged nodes; a freshly loaded list starts with none
  // selected.
  SetAllTags(false);
  CurrentNode = Items.First();
}

void ItemListObject::ClearList() {
  archive_.ClosePacket();
  FreeItemList(Items);
  CurrentNode = Items.First();
}

ItemNode* ItemListObject::NodeAt(int n) {
  if (Items.Empty()) return nullptr;
  if (n < 1 || n > Items.Count()) return Items.First();
  auto it = Items.Nodes.begin();
  // The list has no index, so this walks n - 1 links.
  std::advance(it, n - 1);
  return &*it;
}

void ItemListObject::SetAllTags(bool value) {
  for (ItemNode& node : Items.Nodes) node.Tagged = value;
}

std::string ItemListObject::FormatLine(int n) {
  const ItemNode* node = NodeAt(n);
  if (node == nullptr) return std::string(79, ' ');
  std::string line;
  line += node->Tagged ? kTagMark : ' ';
  line += support::NumberText(n, 4, true);
  line += ' ';
  line += support::PadRight(node->Header.From.Text(), 30);
  line += ' ';
  // Packed dates hold year, month and day from the top bits down, so they compare as numbers: 27
  // November 1994 is 7547 and gets no mark, the next day is 7548 and does.
  line += node->Header.FileDate > CutoffDate ? kDateMark : ' ';
  line += ' ';
  line += support::PadRight(node->Header.Subject.Text(), 40);
  return line;
}

}  // namespace tavo::archive
