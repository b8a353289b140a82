/*
 * Cuts, splits and joins DOS path text, then asks the platform layer about the files, directories
 * and drive it names. The text helpers feed the existence tests, and these feed the searches:
 * FindFile and LocateFile try the near places first, widen step by step and stop at the first hit.
 * The functions keep no state of their own between calls; the directory tree that outlives a
 * search belongs to the caller, who passes it to FindFile.
 */
#include "env/file_services.h"

#include <cstdlib>

#include "env/dir_tree.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::env {

namespace {

std::string Cut(const std::string& p) {
  return p.size() > platform::kMaxDosPath ? p.substr(0, platform::kMaxDosPath) : p;
}

bool IsLetter(char c) {
  char u = static_cast<char>(support::ToUpperChar(static_cast<std::uint8_t>(c)));
  return u >= 'A' && u <= 'Z';
}

// "X:" or "X:\" with X a letter: the drive letter, else 0.
char DriveOfRoot(const std::string& p) {
  // Tests for capitals, so the callers upper-case the text first: "C:" and "C:\" give 'C', while
  // "c:" and "C:\A" give 0.
  if ((p.size() == 2 || (p.size() == 3 && p[2] == '\\')) && p[1] == ':' && p[0] >= 'A' &&
      p[0] <= 'Z')
    return p[0];
  return 0;
}

// "/" separates like "\\": a user of this system types host paths as well.
std::size_t LastSeparator(const std::string& p) { return p.find_last_of(":\\/"); }

// Entries of every kind but directories: what a search for a program or data
// file along PATH may find.
constexpr std::uint8_t kAttrFiles = platform::kAttrReadOnly | platform::kAttrHidden |
                                    platform::kAttrSystem | platform::kAttrArchive;

}  // namespace

std::string RemoveBackslash(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty() || p.back() != '\\' || p == "\\") return p;
  // A root keeps its backslash, because "C:" alone means the current directory of the drive;
  // "C:\A\" becomes "C:\A".
  if (p.size() == 3 && p[1] == ':') return p;
  p.pop_back();
  return p;
}

void SplitPath(const std::string& path, std::string& dir, std::string& last) {
  std::string p = Cut(path);
  // With the colon added, "C" splits into ("C:", "") instead of passing for a file name.
  if (p.size() == 1 && p[0] >= 'A' && p[0] <= 'Z') p += ':';
  std::size_t i = LastSeparator(p);
  if (i == std::string::npos) {
    dir.clear();
    last = p;
    return;
  }
  last = p.substr(i + 1);
  // A path split at "/" loses that slash unless it is the root: "/home/a.txt" gives ("/home",
  // "a.txt"), "/a.txt" gives ("/", "a.txt").
  if (p[i] == '/')
    dir = i == 0 ? "/" : p.substr(0, i);
  else
    dir = RemoveBackslash(p.substr(0, i + 1));
}

std::string DirectoryOf(const std::string& path) {
  std::string p = Cut(path);
  std::string d, last;
  SplitPath(p, d, last);
  // Decided on the text alone, without a look at the disk: "C:\A\B.TXT" gives "C:\A\", "C:\A\B"
  // gives "C:\A\B\". A directory with a dot in its name is therefore dropped too; IsDirectory
  // tests such a name whole.
  std::string dir = last.find_first_of(".?*") != std::string::npos ? d : p;
  if (dir.size() == 1 && IsLetter(dir[0])) dir += ":\\";
  return Cut(AddBackslash(dir));
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  std::string d = support::Trim(DirectoryOf(dir));
  std::string n = support::Trim(Cut(name));
  if (n.find_first_of(".:") != std::string::npos) n = FileNameOf(n);
  // Each side gives up a backslash at the seam, since the join below puts one in. An empty
  // directory thus leads to "\" + name, the root of the current drive.
  if (!d.empty() && d.back() == '\\') d.pop_back();
  if (!n.empty() && n.front() == '\\') n.erase(0, 1);
  return platform::FullPath(d + "\\" + n);
}

std::string SplitDir(const std::string& path) {
  std::string p = Cut(path);
  std::size_t i = LastSeparator(p);
  return i == std::string::npos ? std::string() : p.substr(0, i + 1);
}

std::string FileNameOf(const std::string& path) {
  std::string p = Cut(path);
  std::size_t i = LastSeparator(p);
  return i == std::string::npos ? p : p.substr(i + 1);
}

std::string BaseNameOf(const std::string& path) {
  std::string name = FileNameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool FileExists(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty()) return false;
  std::uint8_t attributes = 0;
  if (!platform::GetAttributes(p, attributes)) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

bool DirExists(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty()) return false;
  // "c:\a\b.txt" is tested as "C:\A", while "c:\" stays "C:\" and goes to the drive test below.
  std::string q = RemoveBackslash(DirectoryOf(support::ToUpperText(p)));
  if (q.empty()) return false;
  if (char drive = DriveOfRoot(q)) {
    // Drives below C: do not exist on the host, so the letter must also answer.
    return drive <= LastDrive() && DriveValid(drive);
  }
  std::uint8_t attributes = 0;
  return platform::GetAttributes(q, attributes) && (attributes & platform::kAttrDirectory) != 0;
}

bool IsDirectory(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty()) return false;
  std::string q = RemoveBackslash(support::ToUpperText(p));
  if (char drive = DriveOfRoot(q)) return DriveValid(drive);
  std::uint8_t attributes = 0;
  return platform::GetAttributes(q, attributes) && (attributes & platform::kAttrDirectory) != 0;
}

bool MatchExists(const std::string& path) {
  std::string p = Cut(path);
  return !p.empty() && !platform::FindEntries(p, platform::kAttrAny).empty();
}

char LastDrive() { return 'C'; }

bool DriveValid(char letter) {
  char u = static_cast<char>(support::ToUpperChar(static_cast<std::uint8_t>(letter)));
  // A full disk with 0 bytes free is still valid; a negative answer is not.
  return u == 'C' && platform::FreeSpace("C:\\") >= 0;
}

std::uint32_t FileSize(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty()) return 0;
  auto entries = platform::FindEntries(p, platform::kAttrAny);
  // 0 also stands for an empty file, so a caller that must tell the two apart needs FileExists or
  // MatchExists.
  return entries.empty() ? 0 : entries.front().size;
}

std::string SearchPath(const std::string& name) {
  std::string n = Cut(name);
  if (n.empty()) return {};
  for (const auto& dir : platform::PathDirectories()) {
    std::string candidate = AddBackslash(dir) + n;
    if (candidate.size() > platform::kMaxDosPath) continue;  // cut, it would name something else
    // For a mask, a match merely proves that the directory fits; the result is built from the
    // candidate, not from the entry found.
    if (!platform::FindEntries(candidate, kAttrFiles).empty()) return platform::FullPath(candidate);
  }
  return {};
}

std::string FindFile(const std::string& name, DirTree& tree) {
  std::string n = Cut(name);
  if (n.empty()) return {};
  if (MatchExists(n)) return platform::FullPath(n);
  std::string here = Cut(platform::FullPath(".\\") + n);
  if (MatchExists(here)) return here;
  std::string along_path = SearchPath(n);
  if (!along_path.empty()) return along_path;
  // Last because it is the costliest: a fresh tree has to list the whole drive first. A tree that
  // is already listed is reused.
  return Cut(tree.FindIn(n));
}

std::string FindFile(const std::string& name) {
  DirTree tree;
  return FindFile(name, tree);
}

bool LocateFile(const std::string& name, std::string& path, const std::string& program_path) {
  // Working on a copy lets `name` and `path` be the same string, as `path` is written just before
  // each return.
  std::string n = Cut(name);
  if (n.empty()) {
    path.clear();
    return false;
  }
  if (FileExists(n)) {
    path = platform::FullPath(n);
    return true;
  }
  if (!program_path.empty()) {
    // JoinPath drops the program's file name because of its dot: "C:\T\P.EXE" and "X.DAT" give
    // "C:\T\X.DAT".
    std::string beside = JoinPath(program_path, n);
    if (FileExists(beside)) {
      path = beside;
      return true;
    }
  }
  std::string along_path = SearchPath(n);
  if (!along_path.empty()) {
    path = along_path;
    return true;
  }
  path = n;
  return false;
}

bool LocateFile(const std::string& name, std::string& path) {
  return LocateFile(name, path, platform::ProgramPath());
}

bool EraseFile(const std::string& path) {
  std::string p = Cut(path);
  if (p.empty()) return false;
  // Opened for reading and writing, as every file open of the program: a
  // read-only file fails here and stays.
  platform::DosFile file;
  if (file.Open(p, platform::DosFile::Mode::kReadWrite) != platform::kDosOk) return false;
  // The open was just a test; the handle is given back before the file is deleted.
  file.Close();
  return platform::DeleteFile(p) == platform::kDosOk;
}

bool TryAlloc(void*& block, std::size_t size) {
  // Cleared first, so that the early return leaves no stale pointer behind.
  block = nullptr;
  if (static_cast<std::int64_t>(size) > platform::LargestFreeBlock()) return false;
  // malloc(0) may return null, which would look like a failure, so a request for 0 bytes takes 1.
  block = std::malloc(size > 0 ? size : 1);
  return block != nullptr;
}

// The null left behind makes a second call harmless; the size plays no part.
void FreeBlock(void*& block, std::size_t) {
  if (block != nullptr) std::free(block);
  block = nullptr;
}

}  // namespace tavo::env
