/*
 * Checks how private directories are made and removed and how the system's temporary directory is
 * found. Each test gets its own drive from the fixture, makes directories there and compares the
 * returned paths with what the file system reports. The last test instead changes TMPDIR for the
 * whole process and puts it back.
 */
#include "platform/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/temp_drive.h"

namespace tavo::platform {
namespace {

namespace fs = std::filesystem;

class PrivateDirs : public ::testing::Test {
 protected:
  tavo::testing::TempDrive drive;
};

TEST_F(PrivateDirs, MadeFreshForTheOwnerAlone) {
  const std::string a = MakePrivateDir(drive.root(), "TAVO");
  const std::string b = MakePrivateDir(drive.root(), "TAVO");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(drive.root()));
    const std::string name = fs::path(path).filename().string();
    // Four characters of prefix and four that tell the directories apart.
    ASSERT_EQ(name.size(), 8u) << name;
    EXPECT_EQ(name.substr(0, 4), "TAVO");
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    EXPECT_TRUE(fs::is_empty(path));
  }
  // Relative to the current directory, as given.
  const std::string here = MakePrivateDir(".", "TAVO");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(here.rfind("./TAVO", 0), 0u) << here;
  // Dropping the "./" leaves a name under the drive's root, so this holds only while that root is
  // the current directory.
  EXPECT_TRUE(fs::is_directory(drive.Host(here.substr(2))));
  // Nowhere to make it.
  EXPECT_EQ(MakePrivateDir(drive.Host("missing"), "TAVO"), "");
  drive.WriteFile("plain");
  EXPECT_EQ(MakePrivateDir(drive.Host("plain"), "TAVO"), "");
}

TEST_F(PrivateDirs, RemovedWholeLinksAsLinks) {
  const std::string dir = MakePrivateDir(drive.root(), "TAVO");
  ASSERT_FALSE(dir.empty());
  drive.WriteFile("keep/user.pas", "mine");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // removal.
  std::ofstream(dir + "/0001.PAS") << "snippet";
  fs::create_directory_symlink(drive.Host("keep"), dir + "/link");
  EXPECT_FALSE(RemoveDir(dir));  // not empty
  RemoveTree(dir);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(drive.Host("keep/user.pas")));  // what the link pointed to stays
  RemoveTree(dir);                                       // gone already: nothing happens

  const std::string empty = MakePrivateDir(drive.root(), "TAVO");
  EXPECT_TRUE(RemoveDir(empty));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(RemoveDir(empty));
}

TEST_F(PrivateDirs, SystemTempDirIsTmpdirMadeAbsolute) {
  std::optional<std::string> saved;
  // Copied, because the later setenv and unsetenv calls may invalidate the pointer from getenv.
  if (const char* v = std::getenv("TMPDIR")) saved = v;
  struct Case {
    const char* tmpdir;  // nullptr: unset
    std::string expected;
  };
  const std::string cwd = fs::current_path().string();
  const Case cases[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"/var//tmp/./x/..", "/var/tmp/"},
      {"sub/../scratch", cwd + "/scratch"},
  };
  for (const Case& c : cases) {
    if (c.tmpdir == nullptr)
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", c.tmpdir, 1);
    EXPECT_EQ(SystemTempDir(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
  // An unset variable stays distinct from an empty one.
  if (saved)
    setenv("TMPDIR", saved->c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tavo::platform
