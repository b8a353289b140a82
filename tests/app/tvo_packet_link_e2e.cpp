// A packet reached through a symbolic link: the file the link leads to is
// the one that changes, keeping its mode, owner and group; the link stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/packet_fixture.h"
#include "common/tvo_run.h"

namespace {

namespace fs = std::filesystem;
using tavo::archive::testing::SnippetText;
using tavo::archive::testing::TempFolder;
using tavo::archive::testing::Tvo;
using tavo::archive::testing::WriteFileBytes;

class PacketLink : public ::testing::Test {
 protected:
  PacketLink() {
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "coll");
    WriteFileBytes(dir.host("A.PAS"), SnippetText(2000, 1) + "\x1a");
    WriteFileBytes(dir.host("B.PAS"), SnippetText(2000, 2) + "\x1a");
    EXPECT_EQ(Tvo(dir.host(), {"add", "real/P.TVO", "A.PAS"}).exit_code, 0);
    chmod(dir.host("real/P.TVO").c_str(), 0600);
    fs::create_symlink("../real/P.TVO", dir / "coll" / "P.TVO");
  }

  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / sub))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder dir;
};

TEST_F(PacketLink, AddAndDeleteChangeTheFileTheLinkLeadsTo) {
  // Owner and group too, where the process may give them (root may).
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.host("real/P.TVO").c_str(), 65534, 65534), 0);
  }

  ASSERT_EQ(Tvo(dir.host(), {"add", "coll/P.TVO", "B.PAS"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "coll" / "P.TVO")));
  const std::string listed = Tvo(dir.host(), {"list", "real/P.TVO"}).out;
  EXPECT_NE(listed.find("B.PAS"), std::string::npos) << listed;
  struct stat st {};
  ASSERT_EQ(stat(dir.host("real/P.TVO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }

  ASSERT_EQ(Tvo(dir.host(), {"delete", "coll/P.TVO", "A.PAS"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "coll" / "P.TVO")));
  const std::string after = Tvo(dir.host(), {"list", "real/P.TVO"}).out;
  EXPECT_EQ(after.find("A.PAS"), std::string::npos) << after;
  EXPECT_NE(after.find("B.PAS"), std::string::npos) << after;
  ASSERT_EQ(stat(dir.host("real/P.TVO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Tvo(dir.host(), {"test", "real/P.TVO"}).exit_code, 0);
  // No work file or lock left on either side.
  EXPECT_EQ(Names("coll"), std::vector<std::string>{"P.TVO"});
  EXPECT_EQ(Names("real"), std::vector<std::string>{"P.TVO"});
}

TEST_F(PacketLink, ATargetFolderThatTakesNoWorkFileIsNamed) {
  // A packet anyone may write, in a folder only its owner may: an ordinary
  // user reaches it through a link in a folder of their own.
  chmod(dir.host().c_str(), 0777);
  chmod(dir.host("coll").c_str(), 0777);
  chmod(dir.host("real").c_str(), 0755);
  chmod(dir.host("real/P.TVO").c_str(), 0666);
  const std::string before = tavo::testing::ReadFileBytes(dir / "real" / "P.TVO");
  tavo::archive::testing::How as_user;
  as_user.unprivileged = true;
  const auto ran = Tvo(dir.host(), {"add", "coll/P.TVO", "B.PAS"}, as_user);
  if (ran.exit_code == tavo::archive::testing::kCannotDropRoot) GTEST_SKIP() << ran.err;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder its user may not write";
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_NE(ran.err.find("no file can be made in " + dir.host("real") +
                         " (where the link leads): Permission denied"),
            std::string::npos)
      << ran.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "coll" / "P.TVO")));
  EXPECT_EQ(tavo::testing::ReadFileBytes(dir / "real" / "P.TVO"), before);
  EXPECT_EQ(Names("coll"), std::vector<std::string>{"P.TVO"});
  EXPECT_EQ(Names("real"), std::vector<std::string>{"P.TVO"});
}

}  // namespace
