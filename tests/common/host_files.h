// Host files for tests and benchmarks: whole files read and written, and a
// fresh temporary folder that goes with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavo::testing {

// The bytes of a host file; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes `bytes` to a host file, replacing what it held.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder `prefix` + six random characters in `base` (by default the
// system's temporary directory), under its canonical path. It goes with
// everything in it when the object goes (unless kept); folders a test made
// unreadable are opened up again for that.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tavo-", const std::filesystem::path& base = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The host path of the folder, or of a name in it.
  std::string host() const { return path_.string(); }
  std::string host(const std::string& name) const { return (path_ / name).string(); }
  // The DOS path of the folder (with a trailing "\"), or of a name in it.
  std::string dos(const std::string& name = "") const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;
  // Leaves the folder in place at the end, for a look at what a test left.
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace tavo::testing
