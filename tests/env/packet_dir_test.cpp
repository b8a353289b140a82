/*
 * Checks how the packet directory is chosen from the TAVO variable, a configured directory, the
 * current directory and a walk of the drive. A temporary folder stands in as drive C:, and the
 * code under test reaches it through process-wide state: environment variables and the working
 * directory. The tables set that state case by case, call ReadTavoSetting or LocatePacketDir, and
 * compare the outcome. Since one case's state would leak into the next, the cases remove their
 * files and variables, and the fixture puts the working directory and PATH back.
 */
#include "env/packet_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/host_files.h"
#include "platform/host_drive.h"

namespace tavo::env {
namespace {

namespace fs = std::filesystem;

// A drive C: of its own with C:\WORK current and PATH naming only C:\BIN.
class PacketDirTest : public ::testing::Test {
 protected:
  PacketDirTest() {
    for (const char* d : {"WORK", "BIN", "PKT", "TOOLS", "DEEP/SUB"})
      fs::create_directories(root / d);
    old_dir = fs::current_path();
    // Copied into a string before setenv below can invalidate the pointer. An unset PATH is kept
    // as "" and comes back set but empty.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv(platform::kDriveCSetting, root.c_str(), 1);
    setenv("PATH", (root / "BIN").c_str(), 1);
    unsetenv("TAVO");
    fs::current_path(root / "WORK");
  }
  ~PacketDirTest() override {
    // Leaves the temporary folder first: the members, the folder among them, are destroyed only
    // after this body has run.
    fs::current_path(old_dir);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv(platform::kDriveCSetting);
    unsetenv("TAVO");
  }
  void Touch(const std::string& rel) { tavo::testing::WriteFileBytes(root / rel, "x"); }

  // Must stay declared before root, which is initialised from its path.
  tavo::testing::TempFolder folder{"packet_dir_"};
  fs::path root = folder.path(), old_dir;
  std::string old_path;
};

// TAVO is the directory it names: a host path as that directory, with its
// DOS form where that form leads back to it, or the reason why not.
TEST_F(PacketDirTest, TavoNamesTheDirectoryItNames) {
  fs::create_directories(root / "pkt");  // PKT's twin, differing only in case
  tavo::testing::TempFolder outside{"packet_dir_outside_"};
  struct Case {
    const char* name;
    std::string value;
    std::string host_dir;
    std::string dos_dir;
    std::string problem;  // a part of it
  };
  const Case cases[] = {
      {"a DOS path", "C:\\PKT", (root / "PKT").string(), "C:\\PKT\\", ""},
      {"a host path", (root / "TOOLS").string(), (root / "TOOLS").string(), "C:\\TOOLS\\", ""},
      {"a host path whose DOS form names its twin", (root / "pkt").string(),
       (root / "pkt").string(), "", "its DOS form C:\\PKT\\ names another directory"},
      {"outside drive C:", outside.path().string(), outside.path().string(), "",
       "it lies outside drive C:"},
      {"nothing there", "C:\\NONE", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("TAVO", c.value.c_str(), 1);
    const TavoSetting tavo = ReadTavoSetting();
    EXPECT_EQ(tavo.host_dir, c.host_dir);
    EXPECT_EQ(tavo.dos_dir, c.dos_dir);
    // An empty expectation needs its own comparison: find("") succeeds in any string, so the
    // search below would accept every problem text.
    if (c.problem.empty()) {
      EXPECT_EQ(tavo.problem, "");
    } else {
      EXPECT_NE(tavo.problem.find(c.problem), std::string::npos) << tavo.problem;
    }
  }
}

TEST_F(PacketDirTest, FindsTheLikelyDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* tavo;      // nullptr: unset
    const char* tavo_dir;  // the configured directory
    const char* entry;     // the result variable on entry
    const char* result;
  };
  // The table also fixes precedence. TAVO=C:\PKT wins though PKT holds no packet, C:\TOOLS is
  // configured and DEEP\SUB has one; a packet in C:\WORK wins over CRT.TVO in C:\PKT.
  const Case cases[] = {
      {"TAVO names a directory", {}, "C:\\PKT", "", "", "C:\\PKT\\"},
      {"TAVO names it by host path", {"PKT/CRT.TVO"}, "/PKT", "", "", "C:\\PKT\\"},
      {"configured directory holds CRT.TVO",
       {"PKT/CRT.TVO"},
       "C:\\NOWHERE",
       "C:\\PKT",
       "",
       "C:\\PKT\\"},
      {"configured directory without CRT.TVO",
       {"DEEP/SUB/DOS.TVO"},
       "C:\\PKT",
       "C:\\TOOLS",
       "",
       "C:\\PKT\\"},
      {"CRT.TVO in the root, found by the walk", {"CRT.TVO"}, nullptr, "", "", "C:\\"},
      {"packets in the current directory",
       {"WORK/A.TVO", "PKT/CRT.TVO"},
       nullptr,
       "",
       "",
       "C:\\WORK\\"},
      {"a packet deep down", {"DEEP/SUB/X.TVO"}, nullptr, "", "", "C:\\DEEP\\SUB\\"},
      {"no packet anywhere", {}, nullptr, "", "", "C:\\WORK"},
      {"a value on entry loses its last component", {}, nullptr, "", "C:\\TOOLS", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : c.files) Touch(f);
    if (c.tavo != nullptr) setenv("TAVO", c.tavo, 1);
    std::string result = c.entry;
    LocatePacketDir(result, c.tavo_dir);
    EXPECT_EQ(result, c.result);
    // A file left behind, CRT.TVO above all, could be found by a later case. The directories stay
    // for the whole table.
    for (const std::string& f : c.files) fs::remove(root / f);
    unsetenv("TAVO");
  }
}

}  // namespace
}  // namespace tavo::env
