// The input history: one pool of 1024 bytes shared by history ids 1..127,
// entries of each id newest first. An entry costs its length + 3 bytes; one
// byte of the pool is reserved. Lives for one run only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::ui {

class HistoryPool {
 public:
  static constexpr int kPoolBytes = 1024;

  // Ignores an empty text; removes every entry of `id` equal to `text`, drops
  // the oldest entries of the whole pool until the text fits, and stores it
  // as the newest entry of `id`.
  void AddToHistory(int id, std::string_view text);
  int HistoryEntries(int id) const;
  // Entry `index` (0 = newest) of `id`; empty when there is none.
  std::string HistoryEntry(int id, int index) const;
  int UsedBytes() const;

 private:
  struct Item {
    int id;
    std::string text;
  };
  std::vector<Item> items_;  // oldest first
};

}  // namespace tavo::ui
