/*
 * Checks how LocatePacketDir picks the directory that holds the packets. Each row of one table
 * sets up files, the TAVO variable, a configured directory and the value the result has on entry,
 * then compares the result. The rows share one temporary drive and the process environment, so the
 * loop undoes each row before the next.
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
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv(platform::kDriveCSetting, root.c_str(), 1);
    setenv("PATH", (root / "BIN").c_str(), 1);
    unsetenv("TAVO");
    fs::current_path(root / "WORK");
  }
  // The working directory lies inside the temporary folder, so it is left before the member that
  // owns the folder is destroyed.
  ~PacketDirTest() override {
    fs::current_path(old_dir);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv(platform::kDriveCSetting);
    unsetenv("TAVO");
  }
  void Touch(const std::string& rel) { tavo::testing::WriteFileBytes(root / rel, "x"); }

  tavo::testing::TempFolder folder{"packet_dir_"};
  // Members are initialized in the order of declaration, so folder must stay above root.
  fs::path root = folder.path(), old_dir;
  std::string old_path;
};

TEST_F(PacketDirTest, FindsTheLikelyDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* tavo;      // nullptr: unset
    const char* tavo_dir;  // the configured directory
    const char* entry;     // the result variable on entry
    const char* result;
  };
  // A directory that was found ends in a backslash. When nothing is found, an empty entry value
  // gives the current directory without one, and "C:\TOOLS" is cut to "C:\".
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
    // A packet left behind could be found by a later row that expects another place. The check
    // above is an EXPECT, so this cleanup runs after a mismatch too.
    for (const std::string& f : c.files) fs::remove(root / f);
    unsetenv("TAVO");
  }
}

}  // namespace
}  // namespace tavo::env
