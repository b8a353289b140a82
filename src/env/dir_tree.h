// The list of every directory of drive C:, for the whole-drive file search.
// The list holds full DOS paths ending in "\" in ascending byte order (the root
// first); it is made once by Start and kept until Reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/sorted_list.h"

namespace tavo::env {

class DirTree {
 public:
  // Bytes of one list entry: a length-prefixed path of up to 79 characters.
  static constexpr std::uint16_t kEntrySize = 80;

  DirTree();
  DirTree(const DirTree&) = delete;
  DirTree& operator=(const DirTree&) = delete;

  // Empties the list; the current directory becomes the root.
  void Reset();
  // Lists the tree below the current directory (the root after Reset); the
  // current directory becomes the first entry.
  void Start();
  // The next entry becomes the current directory, "" after the last.
  void Next();

  bool Started() const { return started_; }
  // The directories met by the walk (also those the list had no memory for).
  std::uint32_t Count() const { return count_; }
  const std::string& Current() const { return current_; }
  const support::SortedList& List() const { return list_; }

  // The first directory D of the list, in order, that holds an entry matching
  // `name`: D + name; "" when none does. Lists the tree first when needed.
  std::string FindIn(const std::string& name);

 private:
  friend class DirTreeBuilder;
  void Enter(const std::string& dos_path, const std::string& host_path);

  support::SortedList list_;
  std::vector<std::string> host_dirs_;  // host directory of each entry, by its tag
  std::uint32_t count_ = 0;
  std::string current_;
  const support::ListNode* at_ = nullptr;
  bool started_ = false;
};

}  // namespace tavo::env
