/*
 * Reads and writes whole host files in binary mode, so that line ends and 0x1A bytes survive, and
 * manages a temporary folder from mkdtemp to removal. A TempFolder offers the same names as host
 * paths and as DOS paths.
 */
#include "common/host_files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/host_drive.h"

namespace tavo::testing {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempFolder::TempFolder(const std::string& prefix, const fs::path& base) {
  std::string pattern =
      ((base.empty() ? fs::temp_directory_path() : base) / (prefix + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
  if (keep_) return;
  std::error_code ec;
  // Every call takes an error code, as a destructor must not throw. A directory gets its
  // permissions back before the increment steps into it.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because a permission change would go through to their target, which may
    // lie outside the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempFolder::dos(const std::string& name) const {
  std::string dir = platform::DosPath(host());
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + name;
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavo::testing
