// The whole-drive search: FindFile's order of places and the directory tree.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/temp_drive.h"
#include "env/dir_tree.h"
#include "env/file_services.h"
#include "platform/host_drive.h"

namespace tavo::env {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listed(DirTree& tree) {
  std::vector<std::string> out;
  tree.Reset();
  tree.Start();
  for (; !tree.Current().empty(); tree.Next()) out.push_back(tree.Current());
  return out;
}

// Runs the search from a working directory that holds nothing, with a PATH
// that leads nowhere on the drive, so that only the drive walk can find.
class DriveSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = platform::GetEnv("PATH");
    setenv("PATH", "/nonexistent-dir", 1);
    drive.MakeDir("work");
    ASSERT_TRUE(platform::ChangeDir("C:\\WORK"));
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  tavo::testing::TempDrive drive;
  std::string old_path_;
};

TEST_F(DriveSearch, OrderOfPlaces) {
  drive.WriteFile("work/local.tvo");
  drive.WriteFile("tools/onpath.tvo");
  drive.WriteFile("tavo/crt.tvo");
  drive.WriteFile("crt2.tvo");
  setenv("PATH", drive.Host("tools").c_str(), 1);
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"LOCAL.TVO", "C:\\WORK\\LOCAL.TVO"},        // as given: FullPath of it
      {"C:\\TAVO\\CRT.TVO", "C:\\TAVO\\CRT.TVO"},  // "tavo" found for "TAVO"
      {"ONPATH.TVO", "C:\\TOOLS\\ONPATH.TVO"},     // along PATH
      {"CRT2.TVO", "C:\\CRT2.TVO"},                // the root, first of the walk
      {"CRT.TVO", "C:\\TAVO\\CRT.TVO"},            // further down the walk
      {"*.TVO", "C:\\WORK\\*.TVO"},                // a mask: where it matches
      {"NOWHERE.TVO", ""},
      {"", ""},
  };
  DirTree tree;
  for (const auto& c : cases) EXPECT_EQ(FindFile(c.name, tree), c.want) << c.name;
  EXPECT_EQ(FindFile("CRT.TVO"), "C:\\TAVO\\CRT.TVO");  // with a tree of its own
}

TEST_F(DriveSearch, AscendingOrderOfFullPaths) {
  // "C:\AB\" sorts before "C:\A\" and all below it ("B" is below "\").
  drive.WriteFile("a/b/x.tvo");
  drive.WriteFile("ab/x.tvo");
  drive.WriteFile("a_/x.tvo");
  drive.WriteFile("a/y.tvo");
  drive.WriteFile("a_/y.tvo");
  EXPECT_EQ(FindFile("X.TVO"), "C:\\AB\\X.TVO");
  EXPECT_EQ(FindFile("Y.TVO"), "C:\\A\\Y.TVO");
  EXPECT_EQ(FindFile("*.TVO"), "C:\\AB\\*.TVO");

  DirTree tree;
  std::vector<std::string> want = {"C:\\",       "C:\\AB\\", "C:\\A\\",
                                   "C:\\A\\B\\", "C:\\A_\\", "C:\\WORK\\"};
  EXPECT_EQ(Listed(tree), want);
  EXPECT_EQ(tree.Count(), 6u);
}

TEST_F(DriveSearch, LeftOutOfTheWalk) {
  drive.WriteFile("$$fm$$/only.tvo");
  drive.WriteFile("x$$FM$$y/deep/only.tvo");
  drive.WriteFile(".hidden/only.tvo");
  drive.MakeDir("loop");
  fs::create_directory_symlink("..", drive.Host("loop/up"));  // a symbolic link loop
  drive.MakeDir("real/inner");
  fs::create_directory_symlink(drive.Host("real"), drive.Host("link"));
  drive.WriteFile("real/inner/viareal.tvo");
  // A directory whose DOS path is longer than 79 characters cannot be named.
  std::string deep = "long/" + std::string(40, 'd') + "/" + std::string(40, 'e');
  drive.WriteFile(deep + "/only.tvo");

  EXPECT_EQ(FindFile("ONLY.TVO"), "");
  EXPECT_EQ(FindFile("VIAREAL.TVO"), "C:\\REAL\\INNER\\VIAREAL.TVO");

  DirTree tree;
  std::vector<std::string> want = {
      "C:\\",       "C:\\LONG\\", "C:\\LONG\\" + std::string(40, 'D') + "\\",
      "C:\\LOOP\\", "C:\\REAL\\", "C:\\REAL\\INNER\\",
      "C:\\WORK\\"};
  EXPECT_EQ(Listed(tree), want);
}

TEST_F(DriveSearch, EntriesDifferingOnlyInCase) {
  // "C:\SUB\" resolves to "Sub" (first in byte order); "sub" cannot be named
  // by any DOS path, so the walk lists one directory and searches "Sub".
  drive.WriteFile("Sub/insub.tvo");
  drive.WriteFile("sub/inlower.tvo");
  drive.WriteFile("sub/both.tvo");
  drive.WriteFile("Sub/both.tvo");
  // A file "TAVO" shadows the directory "tavo" the same way.
  drive.WriteFile("TAVO");
  drive.WriteFile("tavo/shadowed.tvo");
  EXPECT_EQ(FindFile("INSUB.TVO"), "C:\\SUB\\INSUB.TVO");
  EXPECT_EQ(FindFile("INLOWER.TVO"), "");
  EXPECT_EQ(FindFile("SHADOWED.TVO"), "");
  DirTree tree;
  std::vector<std::string> want = {"C:\\", "C:\\SUB\\", "C:\\WORK\\"};
  EXPECT_EQ(Listed(tree), want);
  EXPECT_EQ(platform::HostPath(FindFile("BOTH.TVO")), drive.Host("Sub/both.tvo"));
}

TEST_F(DriveSearch, TreeIsListedOnceAndKept) {
  drive.WriteFile("one/a.tvo");
  DirTree tree;
  EXPECT_EQ(FindFile("A.TVO", tree), "C:\\ONE\\A.TVO");
  EXPECT_TRUE(tree.Started());
  drive.WriteFile("two/b.tvo");            // made after the walk
  EXPECT_EQ(FindFile("B.TVO", tree), "");  // the kept tree does not know it
  tree.Reset();
  EXPECT_EQ(FindFile("B.TVO", tree), "C:\\TWO\\B.TVO");
}

TEST_F(DriveSearch, NothingListedWithoutMemory) {
  drive.MakeDir("one");
  platform::SetLargestFreeBlock(DirTree::kEntrySize + 1023);
  DirTree tree;
  tree.Start();
  platform::SetLargestFreeBlock(-1);
  EXPECT_EQ(tree.List().Count, 0u);
  EXPECT_EQ(tree.Count(), 3u);        // root, one, work: all met by the walk
  EXPECT_EQ(tree.Current(), "C:\\");  // the root when the list is empty
}

// Runs `list` in a child process and returns the lines it wrote; `ran` is
// false when the child could not do its part (it exits with a non-zero code).
template <typename Prepare>
std::vector<std::string> ListedInChild(Prepare prepare, bool& ran) {
  ran = false;
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!prepare()) _exit(3);
    DirTree tree;
    std::string out;
    for (const auto& dir : Listed(tree)) out += dir + "\n";
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  ran = true;
  std::vector<std::string> out;
  for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    out.push_back(text.substr(pos, end - pos));
  }
  return out;
}

// Root reads every directory whatever its permission bits, so the walk runs in
// a child that has given up root for the unprivileged user "nobody".
std::vector<std::string> ListedAsUnprivileged(bool& ran) {
  return ListedInChild([] { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); },
                       ran);
}

TEST_F(DriveSearch, UnreadableDirectoryIsSkipped) {
  drive.WriteFile("closed/inner/x.tvo");
  drive.MakeDir("open");
  fs::permissions(drive.root(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  fs::permissions(drive.Host("closed"), fs::perms::none);
  bool ran = false;
  std::vector<std::string> listed = ListedAsUnprivileged(ran);
  if (!ran) GTEST_SKIP() << "could not run the walk as an unprivileged user";
  std::vector<std::string> want = {"C:\\", "C:\\OPEN\\", "C:\\WORK\\"};
  EXPECT_EQ(listed, want);
}

TEST_F(DriveSearch, StaysOnOneFileSystem) {
  drive.MakeDir("mnt");
  drive.MakeDir("plain");
  std::string mount_point = drive.Host("mnt");
  // A file system of its own mounted inside the drive, in a mount namespace of
  // the child only (needs root).
  bool ran = false;
  std::vector<std::string> listed = ListedInChild(
      [&] {
        if (unshare(CLONE_NEWNS) != 0) return false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) return false;
        return fs::create_directory(mount_point + "/inside");
      },
      ran);
  if (!ran) GTEST_SKIP() << "cannot mount a file system here (needs root and mount namespaces)";
  // The mount point is a directory of the other file system: left out with
  // everything below it.
  std::vector<std::string> want = {"C:\\", "C:\\PLAIN\\", "C:\\WORK\\"};
  EXPECT_EQ(listed, want);
}

}  // namespace
}  // namespace tavo::env
