#include "env/dir_tree.h"

#include <cstring>

#include "env/file_services.h"
#include "platform/dir_walk.h"
#include "platform/host_drive.h"

namespace tavo::env {

namespace {

std::string EntryText(const support::ListNode& node) {
  return std::string(reinterpret_cast<const char*>(node.Data.get()) + 1, node.Data[0]);
}

}  // namespace

// Collects what the walk finds into the tree.
class DirTreeBuilder : public platform::DirWalkVisitor {
 public:
  explicit DirTreeBuilder(DirTree& tree) : tree_(tree) {}

  bool Wanted(const std::string& host_name, const std::string& dos_path) override {
    // Work directories of the file manager and hidden directories are not
    // searched; nor is anything a DOS path of 79 characters cannot name, or
    // whose name would read as more than one component.
    if (platform::DosName(host_name).find("$$FM$$") != std::string::npos || host_name[0] == '.')
      return false;
    if (host_name.find('\\') != std::string::npos) return false;
    return dos_path.size() <= platform::kMaxDosPath;
  }

  void Found(const std::string& dos_path, const std::string& host_path) override {
    ++tree_.count_;
    tree_.Enter(dos_path, host_path);
  }

 private:
  DirTree& tree_;
};

DirTree::DirTree() { Reset(); }

void DirTree::Reset() {
  support::ListInit(list_, kEntrySize, support::kCompareString);
  host_dirs_.clear();
  count_ = 0;
  at_ = nullptr;
  started_ = false;
  current_ = platform::FullPath("\\.");
}

void DirTree::Enter(const std::string& dos_path, const std::string& host_path) {
  std::uint8_t element[kEntrySize] = {};
  std::size_t n = std::min(dos_path.size(), platform::kMaxDosPath);
  element[0] = static_cast<std::uint8_t>(n);
  std::memcpy(element + 1, dos_path.data(), n);
  std::uint32_t before = list_.Count;
  // The walk meets the directories in ascending order already, so each is
  // appended; sorted insertion from the head would cost n squared steps.
  support::ListAdd(list_, element, support::kAddLast, static_cast<std::int32_t>(host_dirs_.size()));
  if (list_.Count != before) host_dirs_.push_back(host_path);
}

void DirTree::Start() {
  ListClear(list_);
  host_dirs_.clear();
  count_ = 0;
  if (!DirExists(current_)) current_.assign(1, '\\');
  std::string root = platform::FullPath(AddBackslash(current_));
  std::string host = platform::HostPath(root);
  count_ = 1;
  Enter(root, host);
  DirTreeBuilder builder(*this);
  platform::WalkDirectories(host, root, builder);
  started_ = true;
  at_ = list_.Head;
  current_ = at_ != nullptr ? EntryText(*at_) : platform::FullPath("\\.");
  current_ = AddBackslash(current_);
}

void DirTree::Next() {
  if (at_ != nullptr) at_ = at_->Next;
  current_ = at_ != nullptr ? AddBackslash(EntryText(*at_)) : std::string();
}

std::string DirTree::FindIn(const std::string& name) {
  if (name.empty()) return {};
  if (!started_) Start();
  bool plain = name.find_first_of("\\/:") == std::string::npos;
  for (const support::ListNode* node = list_.Head; node != nullptr; node = node->Next) {
    std::string dir = EntryText(*node);
    if (dir.size() + name.size() > platform::kMaxDosPath)
      continue;  // the path would be cut: not this one
    std::string candidate = dir + name;
    bool match = plain ? !platform::FindHostEntries(host_dirs_[static_cast<std::size_t>(node->Tag)],
                                                    name, platform::kAttrAny)
                              .empty()
                       : MatchExists(candidate);
    if (match) return candidate;
  }
  return {};
}

}  // namespace tavo::env
