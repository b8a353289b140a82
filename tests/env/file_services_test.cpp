/*
 * Checks the file helpers that work on DOS paths: cutting and joining path text, testing for files
 * and directories, erasing, allocating under a memory limit and locating a file. The text tests
 * need no files. The others build a small temporary drive C:, call the helpers with DOS or host
 * paths, and in places look at the host's files to confirm the effect.
 */
#include "env/file_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_drive.h"
#include "platform/host_drive.h"
#include "platform/memory.h"

namespace tavo::env {
namespace {

namespace fs = std::filesystem;

// A root keeps its backslash, since "C:" and "C:\" mean different places in DOS: the current
// directory of the drive and its root. For the same reason AddBackslash leaves "C:" alone.
TEST(PathText, BackslashesAndSplits) {
  struct Remove {
    const char* in;
    const char* out;
  } removes[] = {{"C:\\DIR\\", "C:\\DIR"}, {"C:\\", "C:\\"}, {"\\", "\\"},
                 {"DIR\\", "DIR"},         {"", ""},         {"C:", "C:"}};
  for (const auto& c : removes) EXPECT_EQ(RemoveBackslash(c.in), c.out) << c.in;
  EXPECT_EQ(AddBackslash("C:"), "C:");
  EXPECT_EQ(AddBackslash("C:\\DIR"), "C:\\DIR\\");

  // The separator goes to neither part unless it marks a root, as in "C:\B.TXT". A lone letter is
  // taken as a drive, so "C" gives "C:" and no last part.
  struct Split {
    const char* in;
    const char* dir;
    const char* last;
  } splits[] = {
      {"C:\\A\\B.TXT", "C:\\A", "B.TXT"},
      {"C:\\B.TXT", "C:\\", "B.TXT"},
      {"C:B", "C:", "B"},
      {"B.TXT", "", "B.TXT"},
      {"C", "C:", ""},
      {"\\X", "\\", "X"},
      {"C:\\A\\", "C:\\A", ""},
      {"../A/B.TXT", "../A", "B.TXT"},  // host separators split too
  };
  for (const auto& c : splits) {
    std::string dir, last;
    SplitPath(c.in, dir, last);
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(last, c.last) << c.in;
  }

  // The last component is dropped when it has an extension or a wildcard; a plain name such as
  // TAVO is kept as a directory and gets a backslash.
  struct Dir {
    const char* in;
    const char* out;
  } dirs[] = {
      {"C:\\TAVO\\CRT.TVO", "C:\\TAVO\\"},
      {"C:\\TAVO", "C:\\TAVO\\"},
      {"*.TVO", ""},
      {"c", "c:\\"},
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"C:\\TAVO\\*", "C:\\TAVO\\"},
      {"C:\\TAVO\\CRT?", "C:\\TAVO\\"},
      {"TAVO", "TAVO\\"},
  };
  for (const auto& c : dirs) EXPECT_EQ(DirectoryOf(c.in), c.out) << c.in;

  // Here the directory keeps its separator, so directory and file name put together give the input
  // again. The base name ends at the last dot, and a dot in a directory name does not count.
  struct Name {
    const char* in;
    const char* dir;
    const char* file;
    const char* base;
  } names[] = {
      {"C:\\TAVO\\CRT.TVO", "C:\\TAVO\\", "CRT.TVO", "CRT"},
      {"C:CRT.TVO", "C:", "CRT.TVO", "CRT"},
      {"CRT", "", "CRT", "CRT"},
      {"A.B\\C", "A.B\\", "C", "C"},
      {"X.TAR.GZ", "", "X.TAR.GZ", "X.TAR"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(SplitDir(c.in), c.dir) << c.in;
    EXPECT_EQ(FileNameOf(c.in), c.file) << c.in;
    EXPECT_EQ(BaseNameOf(c.in), c.base) << c.in;
  }
}

// Each test gets a fixture object of its own, and with it a fresh drive.
class OnDrive : public ::testing::Test {
 protected:
  tavo::testing::TempDrive drive;
};

// A file name at the end of the directory argument is replaced, and only the last component of the
// name is used, so "\SUB\X.TVO" adds just X.TVO. Both parts are trimmed and upper-cased. The long
// case would have 3 + 70 + 1 + 8 = 82 characters without the cut.
TEST_F(OnDrive, JoinPath) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  } cases[] = {
      {"C:\\BIN\\KLIPAD.EXE", "KLIPAD.INI", "C:\\BIN\\KLIPAD.INI"},
      {"C:\\TAVO", "\\SUB\\X.TVO", "C:\\TAVO\\X.TVO"},
      {"", "X.INI", "C:\\X.INI"},
      {"  c:\\tavo", "  crt.tvo ", "C:\\TAVO\\CRT.TVO"},
      {"C:\\TAVO\\", "SUB", "C:\\TAVO\\SUB"},
      {"C:\\TAVO", "D:X.TVO", "C:\\TAVO\\X.TVO"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
  // Results are cut to 79.
  EXPECT_EQ(JoinPath("C:\\" + std::string(70, 'D'), "NAME.EXT").size(), 79u);
}

TEST_F(OnDrive, ExistenceTests) {
  // The two files differ in size so that the wildcard FileSize check below can tell which one was
  // taken.
  drive.WriteFile("tavo/crt.tvo", "12345");
  drive.WriteFile("tavo/dos.tvo", "1");
  drive.MakeDir("empty");

  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("C:\\"));
  EXPECT_FALSE(FileExists("C:\\TAVO\\*.TVO"));  // wildcards are not expanded
  EXPECT_FALSE(FileExists("C:\\TAVO"));
  EXPECT_TRUE(FileExists("C:\\TAVO\\CRT.TVO"));
  EXPECT_TRUE(FileExists("tavo/crt.tvo"));
  EXPECT_FALSE(FileExists("C:\\TAVO\\CRT.TVO\\"));  // a file is no directory

  // DirExists accepts a path whose containing directory exists, even if the file itself does not;
  // IsDirectory wants the path itself to be a directory.
  struct Case {
    const char* path;
    bool dir_exists, is_directory;
  } cases[] = {
      {"C:\\TAVO\\CRT.TVO", true, false},  // the directory of a file path
      {"C:\\TAVO\\NONE.TVO", true, false},
      {"C:\\TAVO", true, true},
      {"c:\\tavo\\", true, true},
      {"C:\\NONE\\X.TVO", false, false},
      {"C:\\EMPTY", true, true},
      {"C:", true, true},
      {"C:\\", true, true},
      {"Q:\\", false, false},
      {"A:\\", false, false},  // no drive but C: on the host
      {"", false, false},
      {"empty/../tavo", true, true},  // a relative host path with ".." in it
      {"tavo/crt.tvo", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirExists(c.path), c.dir_exists) << c.path;
    EXPECT_EQ(IsDirectory(c.path), c.is_directory) << c.path;
  }
  EXPECT_EQ(LastDrive(), 'C');
  EXPECT_TRUE(DriveValid('c'));
  EXPECT_FALSE(DriveValid('D'));

  EXPECT_TRUE(MatchExists("C:\\TAVO\\*.TVO"));
  EXPECT_TRUE(MatchExists("C:\\EMP*"));  // directories count too
  EXPECT_FALSE(MatchExists("C:\\TAVO\\*.PAS"));
  EXPECT_FALSE(MatchExists(""));

  EXPECT_EQ(FileSize("C:\\TAVO\\CRT.TVO"), 5u);
  EXPECT_EQ(FileSize("C:\\TAVO\\*.TVO"), 5u);  // the first in order: crt.tvo
  // A size of 0 also stands for a missing file or a directory, so it does not prove that an empty
  // file exists.
  EXPECT_EQ(FileSize("C:\\TAVO\\NONE.TVO"), 0u);
  EXPECT_EQ(FileSize("C:\\EMPTY"), 0u);  // a directory
}

TEST_F(OnDrive, EraseFile) {
  drive.WriteFile("0041.PAS", "x");
  drive.MakeDir("dir");
  EXPECT_FALSE(EraseFile("C:\\MISSING.PAS"));
  EXPECT_FALSE(EraseFile("C:\\DIR"));
  EXPECT_FALSE(EraseFile(""));
  EXPECT_TRUE(EraseFile("0041.pas"));
  EXPECT_FALSE(fs::exists(drive.Host("0041.PAS")));
  EXPECT_TRUE(fs::exists(drive.Host("dir")));
}

// On the host, removing a file depends on the permissions of its directory, not on its own. The
// directory is therefore open to everyone, and the refusal has to come from EraseFile. Root passes
// permission checks, which is why the calls run as an unprivileged user.
TEST_F(OnDrive, EraseFileLeavesReadOnlyFiles) {
  drive.WriteFile("ro/locked.pas", "x");
  drive.WriteFile("ro/free.pas", "y");
  // The unprivileged user must be able to pass through the drive's root to reach the files.
  fs::permissions(drive.root(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  fs::permissions(drive.Host("ro"), fs::perms::all);
  fs::permissions(drive.Host("ro/free.pas"), fs::perms::all);
  fs::permissions(drive.Host("ro/locked.pas"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  bool ran = false;
  bool answers = tavo::testing::AsUnprivileged(
      [] { return !EraseFile("C:\\RO\\LOCKED.PAS") && EraseFile("C:\\RO\\FREE.PAS"); }, ran);
  if (!ran) GTEST_SKIP() << "could not run as an unprivileged user";
  EXPECT_TRUE(answers);
  EXPECT_TRUE(fs::exists(drive.Host("ro/locked.pas")));
  EXPECT_FALSE(fs::exists(drive.Host("ro/free.pas")));
}

// The limit is inclusive: with 1000 bytes as the largest block, 1001 fails and 1000 succeeds. A
// limit of -1 lifts it again for the 64000 bytes at the end.
TEST(Memory, TryAllocFailsSoftly) {
  // A non-null start value, never dereferenced, shows that a failed call clears the pointer.
  void* block = reinterpret_cast<void*>(1);
  platform::SetLargestFreeBlock(1000);
  EXPECT_FALSE(TryAlloc(block, 1001));
  EXPECT_EQ(block, nullptr);
  ASSERT_TRUE(TryAlloc(block, 1000));
  EXPECT_NE(block, nullptr);
  FreeBlock(block, 1000);
  EXPECT_EQ(block, nullptr);
  FreeBlock(block, 1000);  // nothing for none
  platform::SetLargestFreeBlock(-1);
  ASSERT_TRUE(TryAlloc(block, 64000));
  FreeBlock(block, 64000);
}

// Each file lies in just one of the places searched, so a row shows that the place is looked at,
// not which place comes first.
TEST_F(OnDrive, LocateFile) {
  drive.WriteFile("here.ini", "");
  drive.WriteFile("bin/klipad.ini", "");
  drive.WriteFile("tools/tool.cfg", "");
  // PATH belongs to the whole process, so its value is kept as a copy and put back at the end.
  std::string old = platform::GetEnv("PATH");
  setenv("PATH", drive.Host("tools").c_str(), 1);
  struct Case {
    const char* name;
    bool found;
    const char* path;
  } cases[] = {
      {"HERE.INI", true, "C:\\HERE.INI"},
      {"KLIPAD.INI", true, "C:\\BIN\\KLIPAD.INI"},  // beside the program
      {"TOOL.CFG", true, "C:\\TOOLS\\TOOL.CFG"},    // along PATH
      {"NONE.INI", false, "NONE.INI"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // The junk shows that the result is overwritten even on failure, when it becomes the name as
    // given.
    std::string path = "junk";
    EXPECT_EQ(LocateFile(c.name, path, "C:\\BIN\\KLIPAD.EXE"), c.found) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  std::string path;
  EXPECT_FALSE(LocateFile("KLIPAD.INI", path, ""));  // no program path: not beside it
  setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace tavo::env
