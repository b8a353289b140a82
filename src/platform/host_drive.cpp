#include "platform/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/cp437.h"

namespace tavo::platform {

namespace {

// Marks a literal host path. A DOS path never starts so: "?" is no name.
constexpr std::string_view kLiteralMark = "\\\\?\\";
constexpr std::int64_t kMaxFreeSpace = 2147483647;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names are compared the way the system upper-cases text (code page 437), so
// that a path upper-cased by the system still finds its host entry even when
// that upper-casing changed bytes of a UTF-8 name.
struct NameFold {
  std::uint8_t map[256];
  constexpr NameFold() : map() {
    constexpr std::uint8_t from[] = {129, 130, 131, 132, 133, 134, 135, 136, 137,
                                     138, 139, 140, 141, 145, 147, 148, 149, 150,
                                     151, 152, 160, 161, 162, 163, 164, 166, 167};
    constexpr std::uint8_t to[] = {154, 144, 65, 142, 65, 143, 128, 69, 69, 69, 73,  73, 73, 146,
                                   79,  153, 79, 85,  85, 89,  65,  73, 79, 85, 165, 65, 79};
    for (int c = 0; c < 256; ++c)
      map[c] = static_cast<std::uint8_t>((c >= 'a' && c <= 'z') ? c - 32 : c);
    for (std::size_t i = 0; i < sizeof from; ++i) map[from[i]] = to[i];
  }
};
constexpr NameFold kNameFold;

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldNameChar(static_cast<std::uint8_t>(a[i])) !=
        FoldNameChar(static_cast<std::uint8_t>(b[i])))
      return false;
  }
  return true;
}

bool HasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

// Equal ignoring case: byte by byte, or (for names with letters outside
// ASCII, such as a name typed in code page 437 and turned into UTF-8, "GRÖßE"
// for the host's "Größe") character by character in code page 437.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (EqualFolded(a, b)) return true;
  if (!HasHighBytes(a) || !HasHighBytes(b)) return false;
  return EqualFolded(HostNameInCp437(a), HostNameInCp437(b));
}

std::vector<std::string> SplitHost(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

// Lexically normal absolute host path components ("." dropped, ".." applied).
std::vector<std::string> NormalHostParts(const std::string& host_path) {
  std::string absolute = host_path;
  if (absolute.empty() || absolute[0] != '/') {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return {};
    absolute = std::string(buf) + "/" + absolute;
  }
  std::vector<std::string> out;
  for (auto& part : SplitHost(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  return out;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The components of the host's current directory below drive C:; false when
// the current directory lies outside the drive (it then counts as the root).
bool CurrentHostParts(std::vector<std::string>& parts) {
  char buf[PATH_MAX];
  parts.clear();
  if (getcwd(buf, sizeof buf) == nullptr) return false;
  std::vector<std::string> cwd = NormalHostParts(buf);
  std::vector<std::string> root = NormalHostParts(DriveRoot());
  if (cwd.size() < root.size() || !std::equal(root.begin(), root.end(), cwd.begin())) return false;
  parts.assign(cwd.begin() + static_cast<std::ptrdiff_t>(root.size()), cwd.end());
  return true;
}

// A DOS path taken apart: drive letter, the components from the root, how
// many of the leading ones are host names already (they came from the current
// directory), and whether the text ended with a separator. A relative path is
// taken from the host's current directory; when that lies outside drive C:,
// the components count from the host's root instead of the drive's.
struct DosParts {
  char drive = 'C';
  std::vector<std::string> parts;
  std::size_t known = 0;
  bool trailing = false;
  bool from_current = false;  // relative: taken from the current directory
  bool outside = false;       // ... which lies outside drive C:
};

DosParts ParseDos(const std::string& dos_path_in) {
  std::string path = dos_path_in.substr(0, std::min(dos_path_in.size(), kMaxDosPath));
  DosParts out;
  std::size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    out.drive = FoldChar(path[0]);
    pos = 2;
  }
  bool absolute = pos < path.size() && IsSeparator(path[pos]);
  if (!absolute && out.drive == 'C') {
    out.from_current = true;
    if (!CurrentHostParts(out.parts)) {
      char buf[PATH_MAX];
      out.outside = true;
      out.parts =
          getcwd(buf, sizeof buf) != nullptr ? NormalHostParts(buf) : std::vector<std::string>{};
    }
    out.known = out.parts.size();
  }
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos])) ++pos;
    std::size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > pos) {
      std::string part = path.substr(pos, end - pos);
      if (part == "..") {
        if (!out.parts.empty()) out.parts.pop_back();
      } else if (part != ".") {
        out.parts.push_back(std::move(part));
      }
      out.known = std::min(out.known, out.parts.size());
    }
    pos = end;
  }
  out.trailing = !path.empty() && IsSeparator(path.back()) && !out.parts.empty();
  return out;
}

// Answers of directory scans, so that a path named again (the system names
// most paths in upper case, the host's are mostly lower case) costs a status
// call instead of a scan. An answer is kept with the directory's identity and
// change time: adding, removing or renaming an entry there changes that time,
// so the answer holds while it is unchanged. An answer is kept only when the
// directory's last change lies well before the scan began; otherwise a change
// right after the scan could get the same time (times come from a clock that
// moves in ticks, and some file systems keep them in whole seconds or in
// hundredths: those, told by their round figures, need seconds of margin).
class ScanMemo {
 public:
  bool Find(const std::string& dir, const std::string& name, const struct stat& now,
            std::string& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find({dir, name});
    if (it == answers_.end() || !Same(it->second.dir, now)) return false;
    found = it->second.found;
    return true;
  }
  void Keep(const std::string& dir, const std::string& name, const struct stat& before,
            const timespec& scan_start, const std::string& found) {
    timespec settled = before.st_ctim;
    if (settled.tv_nsec % 10000000 == 0) {
      settled.tv_sec += 2;
    } else if ((settled.tv_nsec += 10000000) >= 1000000000) {
      settled.tv_nsec -= 1000000000;
      ++settled.tv_sec;
    }
    if (!Earlier(settled, scan_start)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.size() >= kMaxAnswers) answers_.clear();
    answers_[{dir, name}] = {before, found};
  }

 private:
  static constexpr std::size_t kMaxAnswers = 512;
  struct Answer {
    struct stat dir;
    std::string found;
  };
  static bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  static bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  }
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Answer> answers_;
};

ScanMemo& Memo() {
  static ScanMemo memo;
  return memo;
}

// The host entry of `dir` that `name` names: that exact name, else the first
// name in byte order that equals it ignoring case. Empty when none matches.
std::string LookupEntry(const std::string& dir, const std::string& name) {
  struct stat st;
  if (fstatat(AT_FDCWD, JoinHost(dir, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // The tick is read before the directory's status, so that a change after
  // that status shows in a later change time.
  timespec scan_start{};
  clock_gettime(CLOCK_REALTIME_COARSE, &scan_start);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0) return {};
  std::string best;
  if (Memo().Find(dir, name, dir_st, best)) return best;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  struct stat opened;
  const bool same_dir = fstat(dirfd(d), &opened) == 0 && opened.st_dev == dir_st.st_dev &&
                        opened.st_ino == dir_st.st_ino;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (!EqualNoCase(entry, name)) continue;
    if (best.empty() || entry < best) best = std::move(entry);
  }
  closedir(d);
  if (same_dir) Memo().Keep(dir, name, dir_st, scan_start, best);
  return best;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = FoldChar(c);
  return s;
}

std::uint16_t DosDate(const std::tm& t) {
  int year = t.tm_year + 1900;
  if (year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

std::uint16_t DosTime(const std::tm& t) {
  if (t.tm_year + 1900 < 1980) return 0;
  return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) |
                                    (std::min(t.tm_sec, 59) / 2));
}

bool DosAttributes(const std::string& host_path, const std::string& name,
                   std::uint8_t& attributes) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0) return false;
  std::uint8_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= kAttrArchive;
  } else {
    attr |= kAttrSystem;  // devices, pipes and sockets: not plain files
  }
  if (access(host_path.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kAttrHidden;
  attributes = attr;
  return true;
}

bool FillEntry(const std::string& dir, const std::string& name, DirEntry& entry) {
  std::string host = JoinHost(dir, name);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;  // a dangling link: nothing there
  if (!DosAttributes(host, name, entry.attributes)) return false;
  entry.name = name;
  // A directory entry of a directory carries no size; the host's figure is
  // the space its listing takes.
  if (S_ISDIR(st.st_mode)) {
    entry.size = 0;
  } else {
    entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
  }
  std::tm local{};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  entry.date = DosDate(local);
  entry.time = DosTime(local);
  return true;
}

// An entry is listed when it has none of the directory, hidden and system
// bits that the mask lacks (DOS rules; the volume bit never occurs here).
bool FitsMask(std::uint8_t attributes, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrDirectory | kAttrHidden | kAttrSystem;
  return (attributes & kSpecial & ~mask) == 0;
}

// One part (name or extension) of a DOS mask against the same part of a name.
bool MatchPart(const std::string& mask, const std::string& name) {
  std::size_t n = 0;
  for (std::size_t m = 0; m < mask.size(); ++m) {
    char c = mask[m];
    if (c == '*') return true;
    if (c == '?') {
      if (n < name.size()) ++n;
      continue;
    }
    if (n >= name.size() || FoldNameChar(static_cast<std::uint8_t>(c)) !=
                                FoldNameChar(static_cast<std::uint8_t>(name[n]))) {
      return false;
    }
    ++n;
  }
  return n == name.size();
}

void SplitExt(const std::string& s, std::string& base, std::string& ext) {
  std::size_t dot = s.rfind('.');
  if (dot == std::string::npos) {
    base = s;
    ext.clear();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

struct RootCache {
  bool filled = false;
  std::string setting;
  std::string root;
};

}  // namespace

std::uint8_t FoldNameChar(std::uint8_t c) { return kNameFold.map[c]; }

std::string DriveRoot() {
  static RootCache cache;
  const char* value = std::getenv(kDriveCSetting);
  std::string setting = (value == nullptr || *value == '\0') ? "/" : value;
  if (cache.filled && cache.setting == setting) return cache.root;
  std::string root;
  char buf[PATH_MAX];
  if (realpath(setting.c_str(), buf) != nullptr) {
    root = buf;
  } else {
    root = "/";
    for (const auto& part : NormalHostParts(setting)) root = JoinHost(root, part);
  }
  cache = {true, setting, root};
  return root;
}

std::string LiteralPath(const std::string& host_path) {
  return std::string(kLiteralMark) + host_path;
}

bool IsLiteralPath(const std::string& path) { return path.starts_with(kLiteralMark); }

std::string CutDosPath(const std::string& path) {
  if (IsLiteralPath(path) || path.size() <= kMaxDosPath) return path;
  return path.substr(0, kMaxDosPath);
}

std::string HostPath(const std::string& dos_path) {
  if (IsLiteralPath(dos_path)) return dos_path.substr(kLiteralMark.size());
  DosParts dos = ParseDos(dos_path);
  if (dos.drive != 'C') return {};
  std::string host = dos.outside ? "/" : DriveRoot();
  bool resolving = true;
  for (std::size_t i = 0; i < dos.parts.size(); ++i) {
    const std::string& part = dos.parts[i];
    if (i < dos.known || !resolving) {
      host = JoinHost(host, part);
      continue;
    }
    std::string found = LookupEntry(host, part);
    if (found.empty()) {
      resolving = false;  // nothing below a missing entry can be looked up
      found = part;
    }
    host = JoinHost(host, found);
  }
  // A name written with a separator after it names a directory only: the host
  // then refuses it when it is a file, as DOS does.
  if (dos.trailing) host += '/';
  return host;
}

Ambiguity AmbiguousEntries(const std::string& dos_path) {
  Ambiguity result;
  if (IsLiteralPath(dos_path)) return result;
  DosParts dos = ParseDos(dos_path);
  if (dos.drive != 'C') return result;
  std::string host = dos.outside ? "/" : DriveRoot();
  for (std::size_t i = 0; i < dos.parts.size(); ++i) {
    const std::string& part = dos.parts[i];
    struct stat st;
    if (i < dos.known || part == "." || part == ".." ||
        fstatat(AT_FDCWD, JoinHost(host, part).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      host = JoinHost(host, part);
      continue;
    }
    std::vector<std::string> matches;
    if (DIR* d = opendir(host.c_str())) {
      while (dirent* e = readdir(d))
        if (EqualNoCase(e->d_name, part)) matches.emplace_back(e->d_name);
      closedir(d);
    }
    if (matches.size() > 1) {
      std::sort(matches.begin(), matches.end());
      result.at = JoinHost(host, part);
      for (const std::string& m : matches) result.entries.push_back(JoinHost(host, m));
      return result;
    }
    if (matches.empty()) return result;
    host = JoinHost(host, matches.front());
  }
  return result;
}

std::string AmbiguityText(const Ambiguity& ambiguity) {
  std::string text = "the name matches";
  for (std::size_t i = 0; i < ambiguity.entries.size(); ++i)
    text += (i == 0                              ? " "
             : i + 1 == ambiguity.entries.size() ? " and "
                                                 : ", ") +
            ambiguity.entries[i];
  return text + ", none of them exactly";
}

std::string DosPath(const std::string& host_path) {
  std::vector<std::string> parts = NormalHostParts(host_path);
  std::vector<std::string> root = NormalHostParts(DriveRoot());
  if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin())) return {};
  std::string out = "C:\\";
  for (std::size_t i = root.size(); i < parts.size(); ++i) {
    if (i > root.size()) out += '\\';
    out += DosName(parts[i]);
  }
  return out;
}

std::string DosName(const std::string& host_name) { return UpperAscii(host_name); }

std::string ResolvedDosPath(const std::string& dos_path) {
  if (IsLiteralPath(dos_path)) return dos_path;
  const std::string host = HostPath(dos_path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return dos_path;
  std::string dos = DosPath(AbsoluteHostPath(host));
  if (dos.empty()) return dos_path;
  if (!dos_path.empty() && IsSeparator(dos_path.back()) && dos.back() != '\\') dos += '\\';
  return dos.size() <= kMaxDosPath ? dos : dos_path;
}

std::string FullPath(const std::string& dos_path) {
  // A literal host path names its file already.
  if (IsLiteralPath(dos_path)) return dos_path;
  DosParts dos = ParseDos(dos_path);
  std::string out;
  out += dos.drive;
  out += ":\\";
  for (std::size_t i = 0; i < dos.parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += dos.parts[i];
  }
  if (dos.trailing) out += '\\';
  out = UpperAscii(std::move(out));
  // A name taken from a current directory that the DOS form cannot hold
  // (outside drive C:, or too deep for 79 characters) stays relative: cut,
  // its full form would name another file; as it is, it names the one the
  // file services open.
  if (dos.from_current && (dos.outside || out.size() > kMaxDosPath)) {
    std::string relative = UpperAscii(dos_path.substr(0, std::min(dos_path.size(), kMaxDosPath)));
    return relative.empty() ? ".\\" : relative;
  }
  if (out.size() > kMaxDosPath) out.resize(kMaxDosPath);
  return out;
}

std::string CurrentDir() {
  std::vector<std::string> parts;
  std::string out = "C:\\";
  if (!CurrentHostParts(parts)) return ".\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += DosName(parts[i]);
  }
  // Too deep for a DOS path: the directory is named relatively, as "." with a
  // separator, so that names joined to it stay in it.
  return out.size() > kMaxDosPath ? ".\\" : out;
}

bool ChangeDir(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  return !host.empty() && chdir(host.c_str()) == 0;
}

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

bool SetEnv(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::vector<std::string> PathDirectories() {
  std::vector<std::string> out;
  std::string path = GetEnv("PATH");
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(pos, end - pos);
    std::string dos = DosPath(entry.empty() ? "." : entry);
    if (dos.empty() && !entry.empty()) {
      // An alias of a directory on the drive (a symbolic link on the way).
      char buf[PATH_MAX];
      if (realpath(entry.c_str(), buf) != nullptr) dos = DosPath(buf);
    }
    if (!dos.empty()) out.push_back(std::move(dos));
    pos = end + 1;
  }
  return out;
}

bool GetAttributes(const std::string& dos_path, std::uint8_t& attributes) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return false;
  std::size_t end = host.size() > 1 && host.back() == '/' ? host.size() - 1 : host.size();
  std::size_t slash = host.rfind('/', end - 1);
  std::string name =
      slash == std::string::npos ? host.substr(0, end) : host.substr(slash + 1, end - slash - 1);
  return DosAttributes(host, name, attributes);
}

std::int64_t FileSize(const std::string& dos_path) {
  const std::string host = HostPath(dos_path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) return -1;
  return st.st_size;
}

EntryKind KindOf(const std::string& dos_path) {
  const std::string host = HostPath(dos_path);
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0) return EntryKind::kNone;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

bool SameFile(const std::string& host_a, const std::string& host_b) {
  struct stat a, b;
  if (host_a.empty() || host_b.empty() || stat(host_a.c_str(), &a) != 0 ||
      stat(host_b.c_str(), &b) != 0)
    return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string RealHostPath(const std::string& host_path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(host_path, ec);
  return ec ? std::string() : real.string();
}

std::string AbsoluteHostPath(const std::string& host_path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(host_path, ec);
  return ec ? std::string() : abs.lexically_normal().string();
}

bool MatchesDosMask(const std::string& mask, const std::string& name) {
  std::string mask_base, mask_ext, name_base, name_ext;
  SplitExt(mask, mask_base, mask_ext);
  SplitExt(name, name_base, name_ext);
  return MatchPart(mask_base, name_base) && MatchPart(mask_ext, name_ext);
}

std::vector<DirEntry> FindHostEntries(const std::string& host_dir, const std::string& name_mask,
                                      std::uint8_t attr_mask) {
  std::vector<DirEntry> out;
  if (name_mask.empty() || host_dir.empty()) return out;
  bool wild = name_mask.find_first_of("*?") != std::string::npos;
  if (!wild) {
    // One name: the exact entry when there is one, else its case variants.
    DirEntry entry;
    struct stat st;
    if (fstatat(AT_FDCWD, JoinHost(host_dir, name_mask).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (name_mask != "." && name_mask != ".." && FillEntry(host_dir, name_mask, entry) &&
          FitsMask(entry.attributes, attr_mask)) {
        out.push_back(std::move(entry));
      }
      return out;
    }
  }
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr) return out;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string name = e->d_name;
    if (wild ? MatchesDosMask(name_mask, name) : EqualNoCase(name_mask, name))
      names.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    DirEntry entry;
    if (FillEntry(host_dir, name, entry) && FitsMask(entry.attributes, attr_mask))
      out.push_back(std::move(entry));
  }
  return out;
}

std::vector<DirEntry> FindEntries(const std::string& dos_pattern, std::uint8_t attr_mask) {
  if (IsLiteralPath(dos_pattern)) {
    const std::string host = HostPath(dos_pattern);
    const std::size_t slash = host.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    DirEntry entry;
    if (name.empty() || name == "." || name == ".." || !FillEntry(dir, name, entry) ||
        !FitsMask(entry.attributes, attr_mask)) {
      return {};
    }
    return {entry};
  }
  std::string pattern = dos_pattern.substr(0, std::min(dos_pattern.size(), kMaxDosPath));
  std::size_t cut = pattern.find_last_of("\\/");
  std::size_t name_start = cut == std::string::npos ? 0 : cut + 1;
  if (name_start == 0 && pattern.size() >= 2 && pattern[1] == ':') name_start = 2;
  std::string dir = pattern.substr(0, name_start);
  std::string mask = pattern.substr(name_start);
  if (mask.empty() || mask == "." || mask == "..") return {};
  return FindHostEntries(HostPath(dir), mask, attr_mask);
}

std::int64_t FreeSpace(const std::string& dos_path) {
  std::string host = HostPath(dos_path);
  if (host.empty()) return -1;
  struct statvfs vfs;
  // A file about to be created lands in the directory above it.
  while (statvfs(host.c_str(), &vfs) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    const std::size_t slash = host.rfind('/');
    if (slash == std::string::npos) return -1;
    host = slash == 0 ? "/" : host.substr(0, slash);
  }
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > static_cast<unsigned long long>(kMaxFreeSpace) ? kMaxFreeSpace
                                                                : static_cast<std::int64_t>(bytes);
}

void DosNow(std::uint16_t& date, std::uint16_t& time) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date = DosDate(local);
  time = DosTime(local);
}

std::string OwnProgramFile() { return "/proc/self/exe"; }

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink(OwnProgramFile().c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return DosPath(buf);
}

}  // namespace tavo::platform
