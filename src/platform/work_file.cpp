/*
 * Gives a writer a uniquely named file beside its target, recognises such files later and clears
 * away stale ones. MakeWorkFile composes the name and IsWorkFileOf takes the same pattern apart,
 * so the two must change together; RemoveLeftWorkFiles applies that test to the target's
 * directory. TakeOwnership works through the open descriptor, whatever name the file has by then.
 */
#include "platform/work_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/host_drive.h"

namespace tavo::platform {

namespace {

std::atomic<unsigned> work_counter{0};

// The directory keeps its slash, so `dir + name` gives the path again: "a/b.txt" becomes "a/" and
// "b.txt", while a bare "b.txt" has an empty directory.
void SplitHost(const std::string& path, std::string& dir, std::string& name) {
  const std::size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int MakeWorkFile(const std::string& target, DosFile& file, std::string& work,
                 RemovalOnSignal& removal) {
  std::string dir, name;
  SplitHost(target, dir, name);
  // A taken name is retried with the next counter value, 101 attempts at most; another error ends
  // the loop at once.
  for (int tries = 0;; ++tries) {
    work = dir + "." + name + ".)" + std::to_string(getpid()) + "-" +
           std::to_string(++work_counter) + "(";
    // The name is this process's alone: registered before it exists.
    removal.Reset(work);
    const int rc = file.CreateNew(LiteralPath(work));
    if (rc == 0) return 0;
    // The entry under this name is not ours, so a signal must not remove it.
    removal.Reset();
    // Taken only by a file of an earlier process of the same id: the next
    // number.
    if (rc == kDosAccessDenied && LastHostError() == EEXIST && tries < 100) continue;
    // An empty `work` tells the caller that there is no file to delete.
    work.clear();
    return rc;
  }
}

bool IsWorkFileOf(const std::string& target_name, const std::string& name) {
  const std::string head = "." + target_name + ".)";
  // The 4 is the shortest tail, "1-2(": for the target "A.TXT" the head ".A.TXT.)" has 8
  // characters, so a match has at least 12.
  if (name.size() < head.size() + 4 || name.compare(0, head.size(), head) != 0 ||
      name.back() != '(')
    return false;
  const std::string_view tag(name.data() + head.size(), name.size() - head.size() - 1);
  // Split at the first dash; a second one lands in the right part and fails AllDigits.
  const std::size_t dash = tag.find('-');
  return dash != std::string_view::npos && AllDigits(tag.substr(0, dash)) &&
         AllDigits(tag.substr(dash + 1));
}

void RemoveLeftWorkFiles(const std::string& target) {
  std::string dir, name;
  SplitHost(target, dir, name);
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (IsWorkFileOf(name, entry->d_name)) unlink((dir + entry->d_name).c_str());
  }
  closedir(listing);
}

bool TakeOwnership(DosFile& work, const std::string& target) {
  struct stat st {};
  // Without a target to copy from there is nothing to do, which counts as success.
  if (stat(target.c_str(), &st) != 0 || !work.IsOpen()) return true;
  struct stat mine {};
  if (fstat(work.fd(), &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
    if (fchown(work.fd(), st.st_uid, st.st_gid) != 0) {
      // Not root: the group at least, where the process is in it.
      [[maybe_unused]] const int ignored = fchown(work.fd(), static_cast<uid_t>(-1), st.st_gid);
    }
  }
  // The mode comes last because a change of owner can clear the set-user-ID and set-group-ID bits.
  return fchmod(work.fd(), st.st_mode & 07777) == 0;
}

}  // namespace tavo::platform
