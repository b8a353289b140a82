/*
 * Builds and edits the in-memory directory of a packet. Nodes are appended in file order or put in
 * place by InsertSorted, which relies on NodeLess; LaterNamesakes works from data positions and so
 * gives the same numbers in whatever order the list stands.
 */
#include "archive/item_node.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <string>

namespace tavo::archive {

bool AppendNode(ItemList& list, const ItemHeader& header, std::int32_t position) {
  try {
    list.Nodes.push_back(ItemNode{header, position, true});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::vector<int> LaterNamesakes(const ItemList& list) {
  // File order is the order of the packed data.
  std::vector<std::int32_t> positions;
  for (const ItemNode& node : list.Nodes) positions.push_back(node.DataPos);
  std::vector<std::int32_t> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  // The file-order number is the rank of the position among the sorted ones, from 1.
  auto number = [&sorted](std::int32_t pos) {
    return static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), pos) - sorted.begin()) +
           1;
  };
  // The last item of each name.
  std::map<std::string, std::int32_t> last;
  for (const ItemNode& node : list.Nodes) {
    auto [it, fresh] = last.emplace(node.Header.StoredName.Text(), node.DataPos);
    if (!fresh) it->second = std::max(it->second, node.DataPos);
  }
  std::vector<int> later;
  later.reserve(positions.size());
  for (const ItemNode& node : list.Nodes) {
    const std::int32_t pos = last.at(node.Header.StoredName.Text());
    // Positions 900, 100 and 500 with names A, A and B give 0, 3 and 0: the A at 100 is superseded
    // by the one at 900, third in the file.
    later.push_back(pos != node.DataPos ? number(pos) : 0);
  }
  return later;
}

// Not fit for std::sort in order 0, where a node is even less than itself; InsertSorted uses that
// to append.
bool NodeLess(const ItemNode& a, const ItemNode& b, std::uint8_t order) {
  switch (order) {
    case kOrderNumber: return true;
    case kOrderFrom: return a.Header.From.Text() < b.Header.From.Text();
    case kOrderSubject: return a.Header.Subject.Text() < b.Header.Subject.Text();
    case kOrderDate: return a.Header.FileDate < b.Header.FileDate;
    default: return false;
  }
}

bool InsertSorted(ItemList& list, const ItemHeader& header, std::int32_t position,
                  std::uint8_t order) {
  try {
    ItemNode node{header, position, true};
    auto at = list.Nodes.begin();
    if (at == list.Nodes.end()) {
      list.Nodes.push_back(std::move(node));
      return true;
    }
    while (std::next(at) != list.Nodes.end() && NodeLess(*at, node, order)) ++at;
    // The loop stops at the last node without comparing it, so this test decides between before
    // and after it. Inserting date 7 into 5, 7, 9 stops at the old 7 and goes in front of it.
    if (NodeLess(*at, node, order)) {
      list.Nodes.push_back(std::move(node));
    } else {
      list.Nodes.insert(at, std::move(node));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void RemoveNode(ItemList& list, const ItemNode* node) {
  for (auto it = list.Nodes.begin(); it != list.Nodes.end(); ++it) {
    // Compared by address, so a copy of a node removes nothing. Pointers to the erased node become
    // invalid.
    if (&*it == node) {
      list.Nodes.erase(it);
      return;
    }
  }
}

void FreeItemList(ItemList& list) { list.Nodes.clear(); }

}  // namespace tavo::archive
