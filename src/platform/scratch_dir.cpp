#include "platform/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host_drive.h"

namespace tavo::platform {

namespace {
constexpr std::size_t kMaxParentLength = 48;
}  // namespace

bool ScratchDir::Ensure() {
  if (!host_path_.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  // The viewer keeps 80 characters of a file's name: the directory is
  // under /tmp when TMPDIR is too deep for that.
  if (pattern.size() > kMaxParentLength) pattern = "/tmp";
  pattern += "/klipad-XXXXXX";
  // mkdtemp makes the directory with mode 0700 under a fresh name.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  host_path_ = pattern;
  dir_removal_.Reset(host_path_, RemovalOnSignal::Kind::kDirectory);
  return true;
}

std::string ScratchDir::FilePath(const std::string& name) {
  if (host_path_.empty()) return {};
  const std::string path = host_path_ + "/" + name;
  if (file_removals_.count(name) == 0) file_removals_.emplace(name, RemovalOnSignal(path));
  return LiteralPath(path);
}

void ScratchDir::Remove() {
  if (host_path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(host_path_, ignored);
  host_path_.clear();
  file_removals_.clear();
  dir_removal_.Reset();
}

}  // namespace tavo::platform
