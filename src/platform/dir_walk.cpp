#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host_drive.h"

namespace tavo::platform {

namespace {

// Deeper than any DOS path of 79 characters can reach; a guard only.
constexpr int kMaxDepth = 64;

struct Entry {
  std::string key;   // DOS form of the name followed by "\": sorts subtrees in path order
  std::string name;  // host name
  bool dir;
};

class Walker {
 public:
  explicit Walker(DirWalkVisitor& visitor) : visitor_(visitor) {}

  // Walks the open directory `fd` (taken over and closed here).
  void Walk(int fd, dev_t dev, std::string& dos, std::string& host, int depth) {
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
      close(fd);
      return;
    }
    std::vector<Entry> entries;
    bool any_dir = false;
    while (dirent* e = readdir(d)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      bool dir = type == DT_DIR;
      any_dir = any_dir || dir;
      entries.push_back({{}, name, dir});
    }
    if (!any_dir || depth >= kMaxDepth) {
      closedir(d);
      return;
    }
    for (auto& entry : entries) {
      entry.key = DosName(entry.name);
      entry.key += '\\';
    }
    // Ascending keys give ascending full paths; within one key (names that
    // differ only in case) the first name in byte order is the one a DOS
    // path reaches.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      int c = a.key.compare(b.key);
      return c != 0 ? c < 0 : a.name < b.name;
    });
    std::size_t dos_len = dos.size();
    std::size_t host_len = host.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      if (i > 0 && entries[i - 1].key == entry.key) continue;
      if (!entry.dir) continue;
      dos += entry.key;
      if (visitor_.Wanted(entry.name, dos)) {
        int child =
            openat(dirfd(d), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (child >= 0 && fstat(child, &st) == 0 && st.st_dev == dev) {
          if (host.back() != '/') host += '/';
          host += entry.name;
          visitor_.Found(dos, host);
          Walk(child, dev, dos, host, depth + 1);
          host.resize(host_len);
        } else if (child >= 0) {
          close(child);  // another file system
        }
      }
      dos.resize(dos_len);
    }
    closedir(d);
  }

 private:
  DirWalkVisitor& visitor_;
};

}  // namespace

void WalkDirectories(const std::string& host_root, const std::string& dos_root,
                     DirWalkVisitor& visitor) {
  int fd = open(host_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  std::string dos = dos_root;
  std::string host = host_root;
  Walker(visitor).Walk(fd, st.st_dev, dos, host, 0);
}

}  // namespace tavo::platform
