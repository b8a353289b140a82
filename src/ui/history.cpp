/*
 * Keeps all ids in one vector ordered by age, so the oldest entry is at the front and lookups walk
 * from the back.
 */
#include "ui/history.h"

#include <algorithm>

namespace tavo::ui {

int HistoryPool::UsedBytes() const {
  int used = 1;
  for (const Item& it : items_) used += static_cast<int>(it.text.size()) + 3;
  return used;
}

void HistoryPool::AddToHistory(int id, std::string_view text) {
  if (text.empty()) return;
  // Texts are at most 255 characters; a longer one is cut so it always fits.
  text = text.substr(0, 255);
  std::erase_if(items_, [&](const Item& it) { return it.id == id && it.text == text; });
  // With >= the pool stays below 1024 bytes. The longest text costs 258, so it fits once enough
  // entries are gone.
  while (!items_.empty() && UsedBytes() + static_cast<int>(text.size()) + 3 >= kPoolBytes) {
    items_.erase(items_.begin());
  }
  items_.push_back(Item{id, std::string(text)});
}

int HistoryPool::HistoryEntries(int id) const {
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [&](const Item& it) { return it.id == id; }));
}

std::string HistoryPool::HistoryEntry(int id, int index) const {
  if (index < 0) return {};
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    // index drops only on entries of this id, because && skips the decrement for others.
    if (it->id == id && index-- == 0) return it->text;
  }
  return {};
}

}  // namespace tavo::ui
