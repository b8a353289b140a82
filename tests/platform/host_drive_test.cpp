/*
 * Checks how DOS paths and host paths are turned into each other, with a temporary host directory
 * as drive C. FullPath works on the text alone and gives the upper-case DOS form; HostPath looks
 * at the disk to find the real spelling; DosPath goes the other way. Built on these are the
 * current directory, PATH, attributes and searches by mask. The current directory and the
 * environment belong to the process, so the tests that change them depend on the order of their
 * steps.
 */
#include "platform/host_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/temp_drive.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

class HostDrive : public ::testing::Test {
 protected:
  tavo::testing::TempDrive drive;
};

TEST_F(HostDrive, FullPathIsTextualUpperCaseAndCut) {
  drive.MakeDir("sub/deep");
  // The relative rows below start from here. Of the names in the table, only SUB and DEEP exist,
  // as FullPath does not need the files.
  ASSERT_TRUE(ChangeDir("C:\\SUB"));
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\\.", "C:\\"},
      {".\\", "C:\\SUB\\"},
      {"C:", "C:\\SUB"},
      {"x.tvo", "C:\\SUB\\X.TVO"},
      {"..\\x", "C:\\X"},
      {"..\\..\\..\\x", "C:\\X"},
      {"c:\\tavo\\.\\..\\bin\\klipad.exe", "C:\\BIN\\KLIPAD.EXE"},
      {"/tavo/files/", "C:\\TAVO\\FILES\\"},
      {"deep/./x", "C:\\SUB\\DEEP\\X"},
      {"c:\\", "C:\\"},
      {"d:\\x", "D:\\X"},
      {"C:\\" + std::string(97, 'a'), "C:\\" + std::string(76, 'A')},  // 100 characters cut to 79
  };
  // Extra ".." steps stop at the root, "/" counts as a backslash, and a separator at the end is
  // kept. In the last row the drive prefix takes 3 of the 79 characters, which leaves 76 letters.
  for (const auto& c : cases) EXPECT_EQ(FullPath(c.in), c.want) << c.in;
  EXPECT_EQ(CurrentDir(), "C:\\SUB");
}

TEST_F(HostDrive, ComponentsResolveExactThenFirstCaseVariant) {
  drive.MakeDir("tavo/files");
  // 'M' is 0x4D and 'm' is 0x6D, so Mixed comes first in byte order. MIXED and MiXeD have no exact
  // match and go to it, while mixed finds its own entry.
  drive.MakeDir("Mixed");
  drive.MakeDir("mixed");
  drive.MakeDir("mIXED");
  EXPECT_EQ(HostPath("C:\\TAVO\\FILES"), drive.Host("tavo/files"));
  EXPECT_EQ(HostPath("c:/Tavo/Files/new.txt"), drive.Host("tavo/files/new.txt"));
  // Several entries differ only in case: the exact one, else the first in byte order.
  EXPECT_EQ(HostPath("C:\\MIXED"), drive.Host("Mixed"));
  EXPECT_EQ(HostPath("C:\\mixed"), drive.Host("mixed"));
  EXPECT_EQ(HostPath("C:\\MiXeD"), drive.Host("Mixed"));
  // A component that matches nothing stays as written, and so does all below it.
  EXPECT_EQ(HostPath("C:\\TAVO\\New\\Sub"), drive.Host("tavo/New/Sub"));
  EXPECT_EQ(HostPath("C:\\"), drive.root());
  // An empty result means that the path has no place on the host, here because drive D does not
  // exist.
  EXPECT_EQ(HostPath("D:\\TAVO"), "");
  // A path of 100 characters is cut to 79 before it is resolved.
  std::string long_name(97, 'n');
  EXPECT_EQ(HostPath("C:\\" + long_name), drive.Host(std::string(76, 'n')));
}

// A literal host path reaches exactly that file: no case variant, no cut, no
// pattern, from anywhere on the host.
TEST_F(HostDrive, LiteralPathsAreTakenAsTheyStand) {
  drive.WriteFile("CRT.TVO", "upper");
  drive.WriteFile("BX.PAS", "x");
  // As a mask this name would also match BX.PAS, so finding a single entry shows that the question
  // mark is taken as a plain character.
  drive.WriteFile("B?.PAS", "q");
  // Two directory names of 60 characters go well past the 79 of a DOS path, and the file name
  // holds a backslash and a colon, which a DOS path would split at.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  drive.WriteFile(deep + "/a\\b:c.pas", "deep");
  // The literal path comes back as given: still relative, and not turned into the CRT.TVO that
  // exists.
  EXPECT_EQ(HostPath(LiteralPath("crt.tvo")), "crt.tvo");
  std::uint8_t attributes = 0;
  EXPECT_FALSE(GetAttributes(LiteralPath("crt.tvo"), attributes)) << "no case variant is taken";
  const std::string long_path = drive.Host(deep + "/a\\b:c.pas");
  ASSERT_GT(long_path.size(), 120u);
  EXPECT_EQ(HostPath(LiteralPath(long_path)), long_path);
  EXPECT_EQ(CutDosPath(LiteralPath(long_path)), LiteralPath(long_path));
  EXPECT_EQ(CutDosPath("C:\\" + std::string(90, 'x')).size(), kMaxDosPath);
  std::vector<DirEntry> found = FindEntries(LiteralPath(long_path), kAttrAny);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "a\\b:c.pas");
  EXPECT_EQ(found[0].size, 4u);
  found = FindEntries(LiteralPath("B?.PAS"), kAttrAny);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "B?.PAS");
  EXPECT_TRUE(FindEntries(LiteralPath("B*.PAS"), kAttrAny).empty());
  EXPECT_TRUE(FindEntries(LiteralPath(drive.Host("nothing")), kAttrAny).empty());
}

TEST_F(HostDrive, RelativePathsStartInTheCurrentDirectory) {
  drive.MakeDir("Work/Inner");
  ASSERT_TRUE(ChangeDir("work"));
  // ChangeDir moves the process itself, into the directory as the host spells it; CurrentDir then
  // reports the upper-case form.
  EXPECT_EQ(fs::current_path().string(), drive.Host("Work"));
  EXPECT_EQ(CurrentDir(), "C:\\WORK");
  EXPECT_EQ(HostPath("INNER\\a.txt"), drive.Host("Work/Inner/a.txt"));
  EXPECT_EQ(HostPath(".."), drive.root());
  EXPECT_FALSE(ChangeDir("C:\\MISSING"));
}

TEST_F(HostDrive, ACurrentDirectoryTheDosFormCannotHoldKeepsRelativeNamesRelative) {
  // Outside the drive, and on it deeper than 79 characters: relative names
  // reach the real current directory, and FullPath and CurrentDir name what
  // they reach instead of the drive's root or a path cut short.
  const std::string deep = "work/" + std::string(40, 'd') + "/" + std::string(40, 'e');
  // As a DOS path this would take 3 + 4 + 1 + 40 + 1 + 40 = 89 characters, more than the 79
  // allowed.
  drive.MakeDir(deep);
  // A neighbour of the drive's root whose name begins with the root's own name, so a bare
  // comparison of prefixes would take it for part of the drive.
  const fs::path outside =
      fs::path(drive.root()).parent_path() / (fs::path(drive.root()).filename().string() + "_out");
  fs::create_directories(outside / "sub");
  for (const std::string& host : {outside.string(), drive.Host(deep)}) {
    SCOPED_TRACE(host);
    fs::current_path(host);
    drive.WriteFile(fs::relative(host + "/x.txt", drive.root()).string());
    EXPECT_EQ(HostPath("x.txt"), host + "/x.txt");
    EXPECT_EQ(HostPath("..\\x.txt"), fs::path(host).parent_path().string() + "/x.txt");
    // No full DOS form exists here, so the name stays relative and is only put in upper case.
    // Paths that begin at the root, as below, still get their full form.
    EXPECT_EQ(FullPath("newfor.311"), "NEWFOR.311");
    EXPECT_EQ(FullPath(".\\"), ".\\");
    EXPECT_EQ(FullPath("\\."), "C:\\");
    EXPECT_EQ(FullPath("\\TAVO\\CRT.TVO"), "C:\\TAVO\\CRT.TVO");
    EXPECT_EQ(CurrentDir(), ".\\");
    EXPECT_EQ(HostPath(FullPath("x.txt")), HostPath("x.txt"));
    // Saving CurrentDir and changing back to it must work here as well: ".\\" leads to the
    // directory the process is already in.
    EXPECT_TRUE(ChangeDir(CurrentDir()));
    EXPECT_EQ(fs::current_path().string(), host);
  }
  fs::current_path(outside / "sub");
  EXPECT_EQ(HostPath("..\\X.TXT"), (outside / "x.txt").string());  // found ignoring case
  // Back up to where the DOS form holds it again: the full form.
  fs::current_path(drive.Host(deep));
  // Two steps up from the deepest directory lead to work, which is short enough for the full form.
  EXPECT_EQ(FullPath("..\\..\\x"), "C:\\WORK\\X");
  fs::current_path(drive.root());
  // This tree lies beside the drive, not in it, so the test removes it itself, after moving the
  // current directory back to the root.
  fs::remove_all(outside);
}

TEST_F(HostDrive, DosFormOfHostPaths) {
  EXPECT_EQ(DosPath(drive.root()), "C:\\");
  EXPECT_EQ(DosPath(drive.root() + "/home/ann/tavo"), "C:\\HOME\\ANN\\TAVO");
  // "a/.." is folded by name, without a directory a having to exist.
  EXPECT_EQ(DosPath(drive.root() + "/a/../b/./c"), "C:\\B\\C");
  EXPECT_EQ(DosPath("/definitely/elsewhere"), "");
  EXPECT_EQ(DosPath(drive.root() + "x/y"), "");  // a sibling whose name starts like the root
  // Only ASCII letters are raised; the two bytes of the accented letter stay as they are.
  EXPECT_EQ(DosName("caf\xc3\xa9.tvo"), "CAF\xc3\xa9.TVO");
}

TEST_F(HostDrive, PathTakesTheHostDirectoriesOnTheDrive) {
  drive.MakeDir("bin");
  drive.MakeDir("tools");
  fs::create_directory_symlink(drive.Host("tools"), drive.Host("alias"));
  std::string old = GetEnv("PATH");
  // Four entries, three results: the one outside the drive is dropped, the empty one means the
  // current directory, here the root, and the link keeps its own name instead of its target's.
  setenv("PATH", (drive.Host("bin") + ":/nowhere/else::" + drive.Host("alias")).c_str(), 1);
  std::vector<std::string> dirs = PathDirectories();
  // Put back before the comparison, so a failure cannot leave the changed PATH to later tests.
  setenv("PATH", old.c_str(), 1);
  std::vector<std::string> want = {"C:\\BIN", "C:\\", "C:\\ALIAS"};
  EXPECT_EQ(dirs, want);
  EXPECT_EQ(GetEnv("TAVO_SURELY_UNSET_VARIABLE"), "");
}

TEST_F(HostDrive, AttributesFromTheHost) {
  drive.WriteFile("tavo/crt.tvo", "x");
  drive.WriteFile(".hidden", "");
  std::uint8_t a = 0;
  ASSERT_TRUE(GetAttributes("C:\\TAVO\\CRT.TVO", a));
  // Only the bits under test are compared; the others may depend on the host.
  EXPECT_EQ(a & (kAttrArchive | kAttrDirectory | kAttrHidden), kAttrArchive);
  ASSERT_TRUE(GetAttributes("C:\\TAVO", a));
  EXPECT_EQ(a & (kAttrArchive | kAttrDirectory), kAttrDirectory);
  ASSERT_TRUE(GetAttributes("C:\\", a));
  EXPECT_TRUE(a & kAttrDirectory);
  ASSERT_TRUE(GetAttributes("C:\\.HIDDEN", a));
  EXPECT_TRUE(a & kAttrHidden);
  EXPECT_FALSE(GetAttributes("C:\\TAVO\\NONE.TVO", a));
  // A separator after the name asks for a directory.
  EXPECT_FALSE(GetAttributes("C:\\TAVO\\CRT.TVO\\", a));
  ASSERT_TRUE(GetAttributes("C:\\TAVO/", a));
  EXPECT_TRUE(a & kAttrDirectory);
  // ".HIDDEN" is a file, so the host would refuse to step through it. The ".." is folded in the
  // text first, and the path works.
  ASSERT_TRUE(GetAttributes("C:\\.HIDDEN\\..\\TAVO\\", a));
  EXPECT_TRUE(a & kAttrDirectory);
  // The superuser may write whatever the mode says, so the read-only check is left to other users.
  if (geteuid() != 0) {
    fs::permissions(drive.Host("tavo/crt.tvo"), fs::perms::owner_read);
    ASSERT_TRUE(GetAttributes("C:\\TAVO\\CRT.TVO", a));
    EXPECT_TRUE(a & kAttrReadOnly);
  }
}

TEST_F(HostDrive, FindEntriesByDosMask) {
  drive.WriteFile("tavo/crt.tvo", "12345");
  drive.WriteFile("tavo/DOS.TVO", "");
  drive.WriteFile("tavo/Readme", "");
  drive.WriteFile("tavo/x.tvox", "");
  drive.WriteFile("tavo/.dot.tvo", "");
  drive.MakeDir("tavo/dir.tvo");

  auto names = [](const std::vector<DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Hidden files and directories appear only when their attribute is asked for. Results come in
  // byte order, which puts "D" before "c".
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\*.TVO", kAttrArchive)), (V{"DOS.TVO", "crt.tvo"}));
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\*.TVO", kAttrAny)),
            (V{".dot.tvo", "DOS.TVO", "crt.tvo", "dir.tvo"}));
  // "*.*" also takes names without a dot, such as Readme; the hidden .dot.tvo stays out because
  // only directories were asked for.
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\*.*", kAttrDirectory)),
            (V{"DOS.TVO", "Readme", "crt.tvo", "dir.tvo", "x.tvox"}));
  // Without a dot the mask accepts only names that have no extension.
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\*", 0)), (V{"Readme"}));
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\?RT.TV?", 0)), (V{"crt.tvo"}));
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\CRT.TVO", 0)), (V{"crt.tvo"}));
  EXPECT_EQ(names(FindEntries("tavo/crt.tvo", 0)), (V{"crt.tvo"}));
  EXPECT_EQ(names(FindEntries("C:\\TAVO\\", kAttrAny)), V{});
  EXPECT_EQ(names(FindEntries("C:\\NONE\\*.*", kAttrAny)), V{});

  auto entries = FindEntries("C:\\TAVO\\CRT.TVO", 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 5u);
  auto dirs = FindEntries("C:\\TAVO\\DIR.TVO", kAttrDirectory);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0].size, 0u);  // directories carry no size
  std::uint16_t date = 0, time = 0;
  DosNow(date, time);
  EXPECT_EQ(entries[0].date,
            date);  // written just now (a test run at midnight could see a day change)
}

TEST(DosMask, Rules) {
  struct Case {
    const char* mask;
    const char* name;
    bool want;
  } cases[] = {
      {"*.*", "README", true},      {"*.*", "a.b.c", true},
      {"*", "a.b", false},          {"*", "ab", true},
      {"*.TVO", "crt.tvo", true},   {"*.TVO", "a.tvo.bak", false},
      {"????.PAS", "41.PAS", true}, {"????.PAS", "00041.PAS", false},
      {"A?.*", "A", true},          {"CRT.TVO", "Crt.Tvo", true},
      {"C*X.TVO", "CRT.TVO", true},  // "*" takes the rest of the name part, as on DOS
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesDosMask(c.mask, c.name), c.want) << c.mask << " " << c.name;
}

TEST_F(HostDrive, FreeSpaceIsCappedAndProgramPathIsDosForm) {
  std::int64_t free = FreeSpace("\\");
  EXPECT_GE(free, 0);
  // The largest signed 32-bit number is the cap, although the result itself is 64 bits wide.
  EXPECT_LE(free, 2147483647);
  // The test program lies outside this drive.
  EXPECT_EQ(ProgramPath(), "");
  // With the setting gone, drive C is no longer the temporary directory, and the test program gets
  // a DOS path.
  unsetenv(kDriveCSetting);
  std::string self = ProgramPath();
  EXPECT_EQ(self.rfind("C:\\", 0), 0u) << self;
  EXPECT_NE(self.find("TEST_PLATFORM"), std::string::npos) << self;
  // The program reads its own file, wherever it was started from.
  EXPECT_TRUE(SameFile(OwnProgramFile(), HostPath(self)));
  // Restores the fixture's drive, which the lines above had taken out of the environment.
  setenv(kDriveCSetting, drive.root().c_str(), 1);
}

}  // namespace
}  // namespace tavo::platform
