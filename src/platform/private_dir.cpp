/*
 * Finds the temporary directory and makes and removes directories in the host's file system;
 * failures come back as return values or are dropped, not thrown as filesystem errors.
 */
#include "platform/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/dos_error.h"
#include "platform/host_drive.h"

namespace tavo::platform {

std::string SystemTempDir() {
  const std::string tmp = GetEnv("TMPDIR");
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(tmp.empty() ? "/tmp" : tmp, ec);
  if (ec) return "";
  // Purely textual: "/tmp/a/../b" becomes "/tmp/b" even where "a" is a symbolic link.
  return abs.lexically_normal().string();
}

std::string MakePrivateDir(const std::string& parent, const std::string& stem) {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ (std::uint64_t(getpid()) << 32));
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 4; ++i) name += kChars[random() % 36];
    // A root parent adds nothing, so the path is "/NAME" rather than "//NAME".
    std::string path = (parent == "/" ? "" : parent) + "/" + name;
    // mkdir both tests and claims the name in one step, so no separate existence check can race.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) break;
  }
  NoteHostError(errno);
  return "";
}

bool RemoveDir(const std::string& host_path) { return ::rmdir(host_path.c_str()) == 0; }

void RemoveTree(const std::string& host_path) {
  std::error_code ignored;
  std::filesystem::remove_all(host_path, ignored);
}

}  // namespace tavo::platform
